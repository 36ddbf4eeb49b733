// The client's own texts for KRV statuses.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "krvapi.h"

namespace {

// One row of the table below. The text points at a string literal, so it lives as long as the
// library and is never freed.
struct StatusText {
    std::uint16_t status;
    const char* text;
};

// Statuses without a text (0xF058, KRV_NOT_LOGGED_ON, 0xF062) are not listed.
constexpr StatusText kTexts[] = {
    {KRV_SUCCESS, "Request completed successfully"},
    {KRV_NO_MEMORY, "Insufficient memory for KRV API"},
    {KRV_SERVER_SHUTTING_DOWN, "The KRV server is in the process of being shut down"},
    {KRV_RPC_NOT_FOUND, "Remote procedure not found for KRV API"},
    {KRV_INIT_FAILED, "KRV initialization process failed"},
    {KRV_TERM_FAILED, "KRV termination process failed"},
    {KRV_WORKSTATION_ERROR, "An unknown error was returned from the KRV workstation"},
    {KRV_SERVER_ERROR, "An unknown error was returned from the KRV server"},
    {KRV_INVALID_OBJECT_HANDLE, "Invalid object handle"},
    {KRV_INVALID_ACCESS_HANDLE, "Invalid object access handle"},
    {KRV_ALREADY_OPEN, "Invalid object access because object is already open"},
    {KRV_INVALID_PARAMETER, "Invalid parameter passed"},
    {KRV_INVALID_PRIORITY, "Invalid servicing priority"},
    {KRV_INVALID_ACCESS_MODE, "Invalid access mode"},
    {KRV_ACCESS_DENIED, "Object access is denied"},
    {KRV_INVALID_PASSWORD, "Invalid password"},
    {KRV_INVALID_ORIGIN, "Invalid origin index"},
    {KRV_DOS_ERROR, "A general system (DOS) error has occured on the KRV workstation"},
    {KRV_OS2_ERROR, "A general system (OS/2) error has occured on the KRV server"},
    {KRV_INVALID_STG_GROUP, "Invalid storage group"},
    {KRV_MOUNT_FAILED, "The mounting of the required KRV volume failed"},
    {KRV_STORAGE_LIMIT, "Storage limit reached"},
    {KRV_NO_UNIQUE_ID, "No unique ID can be created for this KRV object"},
    {NETWORK_FAILURE, "A network failure to the KRV server has occurred"},
    {KRV_CONFIG_ERROR, "Failed to process the KRV configuration file"},
    {KRV_NEGATIVE_SEEK, "Attempting to seek to negative position within object"},
    {KRV_OBJECTS_OPEN, "There were objects still open when you terminated the KRV"},
    {KRV_INVALID_CLIENT,
     "The Client ID is invalid; most probable reason is the server went down and came back up"},
    {KRV_TOO_MANY_TIMERS, "Too many clocks or timers! Shut down a Windows app that uses clocks or timers"},
    {KRV_ABORT_SUCCEEDED, "Abort object succeeded for asynchronous open object"},
    {KRV_MOUNT_REQUIRED, "Mounting of a volume is required for this object"},
    {KRV_INVALID_ABORT_ID, "The abort id supplied with KrvWaitOpenObject() is invalid"},
    {KRV_MAIL_NOTIFY_FAILED, "The Tabrix mail notification of stage object failed"},
    {KRV_MOUNT_CANCELLED, "Operator cancelled the Mount Request"},
    {KRV_CLIENT_ID_FAILED, "The generation of Client ID on the KRV server failed"},
    {KRV_NOT_ACCESSIBLE, "Object not accessible by the KRV; file is missing or corrupt"},
    {KRV_DISK_FULL, "Object could not be written by the KRV; server is low on disk space"},
    {KRV_INVALID_APP_TAG, "The application tag supplied with KrvAppTag is invalid"},
    {SER_BUSY, "KRV server is busy; try again later"},
    {SERVER_WENT_AWAY, "The KRV server has been shut down"},
    {SERVER_NOT_ACCESS,
     "KRV server is not currently running, or workstation is not logged onto network, or insufficient "
     "network or adapter resources"},
};

}  // namespace

// Copies the text for status into buffer and answers 1, or writes a generic line with the number
// and answers 0. The caller must provide KRV_MSG_BUFFER_SIZE characters, because that size is
// assumed and not passed in.
extern "C" int16_t KrvGetMsgString(uint16_t status, char* buffer) {
    // Null gives the same 0 as an unlisted status, so 0 alone does not prove that the buffer was
    // filled.
    if (!buffer) return 0;
    // A plain search from the top: the rows need no sorting, and if two rows shared a status the
    // upper one would win. Success is a listed status too, and gets its own text and the answer 1.
    for (const auto& t : kTexts) {
        if (t.status == status) {
            // The text goes through "%s" so that a percent sign in it would be copied and not read
            // as a format. snprintf cuts a text that is too long and still writes the terminator.
            std::snprintf(buffer, KRV_MSG_BUFFER_SIZE, "%s", t.text);
            return 1;
        }
    }
    // The number is printed in decimal: the unlisted 0xF058 comes out as "Unknown KRV API error =
    // 61528". The buffer is thus usable for display although the answer is 0.
    std::snprintf(buffer, KRV_MSG_BUFFER_SIZE, "Unknown KRV API error = %u", static_cast<unsigned>(status));
    return 0;
}
