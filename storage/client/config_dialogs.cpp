// KrvConfig and its two dialogs (KRVRES 101 and 102), and the list of servers in krvclint.ini.
#include "storage/client/config_dialogs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/kernel/memory.h"
#include "platform/kernel/module.h"
#include "platform/kernel/openfile.h"
#include "platform/kernel/profile.h"
#include "platform/resources/resources.h"
#include "platform/user/help.h"
#include "resources/krvres/krvres.h"
#include "storage/client/client_state.h"

namespace krv {
namespace {

using namespace plat;

constexpr const char* kConfigSection = "config";
constexpr const char* kHelpFile = "krvconfg.hlp";
constexpr std::uint16_t kHelpSelect = 201, kHelpConfig = 202;
// Values of config are read whole into this much; anything longer than the fields is refused.
constexpr std::uint32_t kWholeValueSize = 512;

// What dialog 101 holds while it is open (dialog 102 reads it to judge a name).
struct SelectState {
    int count = 0;
    ServerEntry* entries = nullptr;
    char active[kServerListMax + 1] = {};
    char loadedActive[kServerListMax + 1] = {};
    HINSTANCE krvres = 0;
    bool loaded = false;  // between a good WM_INITDIALOG and the end: OK and Cancel act once
};
SelectState& sel() {
    static SelectState s;
    return s;
}

bool sameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

void copyCut(char* to, const char* from, std::size_t max) {
    const std::size_t n = std::min(std::strlen(from), max);
    std::memcpy(to, from, n);
    to[n] = 0;
}

// The name an entry shows and is listed under.
const char* shownName(const ServerEntry& e) { return e.newName[0] ? e.newName : e.name; }

// The path of krvclint.ini along the search order, or false when it is not found.
bool clientIniPath(OFSTRUCT* of) { return OpenFile(kClientIniName, of, OF_EXIST) != HFILE_ERROR; }

// One value of config, whole.
std::string readWhole(const char* path, const char* key) {
    char buf[kWholeValueSize];
    GetPrivateProfileString(kConfigSection, key, "", buf, sizeof buf, path);
    return buf;
}

// "parameter,type" split at the last ',' (a parameter may hold ','); false for a value without
// ',', a type that is not 0-3, a parameter longer than its field, or a named pipe's parameter too
// long for the pipe name built from it.
bool parseServerValue(const std::string& v, ServerEntry* e) {
    const std::size_t comma = v.rfind(',');
    if (comma == std::string::npos) return false;
    const std::string param = v.substr(0, comma), type = v.substr(comma + 1);
    if (type.size() != 1 || type[0] < '0' || type[0] > '3') return false;
    e->transportType = static_cast<std::uint16_t>(type[0] - '0');
    if (param.size() > kParameterMax) return false;
    if (e->transportType == CONFIG_TRANSPORT_NAMED_PIPE && param.size() > kPipeParameterMax) return false;
    copyCut(e->parameter, param.c_str(), kParameterMax);
    return true;
}

// The length of the list with the names of the entries not deleted (skipping one entry), and one
// more name.
std::size_t listLengthWith(const ServerEntry* skip, std::size_t extra) {
    std::size_t len = 0;
    bool any = false;
    for (int i = 0; i < sel().count; ++i) {
        const ServerEntry& e = sel().entries[i];
        if (&e == skip || e.state == SERVER_ENTRY_DELETED || e.state == SERVER_ENTRY_BLANK) continue;
        len += (any ? 1 : 0) + std::strlen(shownName(e));
        any = true;
    }
    if (extra) len += (any ? 1 : 0) + extra;
    return len;
}

// A name the file can hold as a key of config and as a member of SERVER_LIST without landing
// under another key: no ',' or '=', nothing the profile reader drops or reads as a comment or a
// section at its start, no blank at its end, not one of the section's own keys, not the name of
// another server (letter case aside).
bool acceptableName(const char* name, const ServerEntry* self) {
    const std::size_t n = std::strlen(name);
    if (n == 0 || n > kServerNameMax) return false;
    if (std::strpbrk(name, ",=")) return false;
    const unsigned char first = static_cast<unsigned char>(name[0]), last = static_cast<unsigned char>(name[n - 1]);
    if (first == ';' || first == '[' || std::isspace(first) || std::isspace(last)) return false;
    for (const char* c = name; *c; ++c)
        if (std::iscntrl(static_cast<unsigned char>(*c))) return false;
    if (sameName(name, "ACTIVE_KRV") || sameName(name, "SERVER_LIST")) return false;
    for (int i = 0; i < sel().count; ++i) {
        const ServerEntry& e = sel().entries[i];
        if (&e == self || e.state == SERVER_ENTRY_DELETED || e.state == SERVER_ENTRY_BLANK) continue;
        if (sameName(shownName(e), name)) return false;
    }
    return true;
}

struct TransportRow {
    int radio;
    unsigned label;
    const char* dll;
};
constexpr TransportRow kTransports[4] = {{IDC_NETWARE_SPX, IDS_KRV_PARAM_SPX, "NETSPX_W"},
                                         {IDC_TCPIP, IDS_KRV_PARAM_TCPIP, "NETTCP_W"},
                                         {IDC_NAMED_PIPES, IDS_KRV_PARAM_PIPES, "NETPIP_W"},
                                         {IDC_FILE_PIPES, IDS_KRV_PARAM_FILEPIPE, "NETFIL_W"}};

}  // namespace

std::uint16_t LoadServerList(int* count, ServerEntry** entries, char* active) {
    *count = 0;
    *entries = nullptr;
    active[0] = 0;
    OFSTRUCT of;
    if (!clientIniPath(&of)) {
        // First use: an empty file in the current directory, for OK to write into.
        OFSTRUCT created;
        const int f = OpenFile(kClientIniName, &created, OF_CREATE);
        if (f != HFILE_ERROR) _lclose(f);
        return 0;
    }
    const std::string act = readWhole(of.szPathName, "ACTIVE_KRV");
    if (act.size() > kServerListMax) return 1;
    const std::string list = readWhole(of.szPathName, "SERVER_LIST");
    if (list.size() > kServerListMax) return 1;
    std::memcpy(active, act.c_str(), act.size() + 1);
    int n = 0;
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        if (end > at) ++n;
        at = end + 1;
    }
    if (n == 0) return 0;
    auto* a = static_cast<ServerEntry*>(GlobalAlloc(sizeof(ServerEntry) * static_cast<std::size_t>(n)));
    if (!a) return 1;
    int i = 0;
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        const std::string name = list.substr(at, end - at);
        at = end + 1;
        if (name.empty()) continue;  // empty names between commas are skipped
        ServerEntry& e = a[i++];
        if (name.size() > kServerNameMax || !parseServerValue(readWhole(of.szPathName, name.c_str()), &e)) {
            GlobalFree(a);
            active[0] = 0;
            return 1;
        }
        copyCut(e.name, name.c_str(), kServerNameMax);
        e.state = SERVER_ENTRY_LOADED;
    }
    *count = n;
    *entries = a;
    return 0;
}

void SaveServerList(int count, ServerEntry* entries, const char* active) {
    OFSTRUCT of;
    // WriteClientIni writes nothing into a missing file; the path is found once here.
    const char* path = clientIniPath(&of) ? of.szPathName : kClientIniName;
    // Old keys go first, so that a server renamed to the name of one deleted (or renamed away) in
    // the same dialog keeps the key it is written under below.
    for (int i = 0; i < count; ++i) {
        const ServerEntry& e = entries[i];
        if (e.state == SERVER_ENTRY_DELETED || (e.state == SERVER_ENTRY_EDITED && !sameName(e.newName, e.name)))
            WriteClientIni(path, kConfigSection, e.name, nullptr);
    }
    char list[kServerListMax + 1] = {};
    int activeIndex = 0;
    for (int i = 0; i < count; ++i) {
        const ServerEntry& e = entries[i];
        const char* listed = nullptr;
        if (e.state == SERVER_ENTRY_LOADED) {
            listed = e.name;
        } else if (e.state == SERVER_ENTRY_ADDED || e.state == SERVER_ENTRY_EDITED) {
            char value[kParameterMax + 8];
            std::snprintf(value, sizeof value, "%s,%d", e.parameter, e.transportType);
            WriteClientIni(path, kConfigSection, e.newName, value);
            listed = e.newName;
        }
        if (!listed) continue;
        if (sameName(listed, active)) activeIndex = i;
        const std::size_t len = std::strlen(list), add = std::strlen(listed) + (len ? 1 : 0);
        // The dialogs never let the list grow past its 64 characters; this only guards the field.
        if (len + add > kServerListMax) continue;
        if (len) std::strcat(list, ",");
        std::strcat(list, listed);
    }
    WriteClientIni(path, kConfigSection, "ACTIVE_KRV", active);
    WriteClientIni(path, kConfigSection, "SERVER_LIST", list);
    if (count > 0) {
        const ServerEntry& e = entries[activeIndex];
        char connect[2 + kParameterMax + 16];
        if (e.transportType == CONFIG_TRANSPORT_NAMED_PIPE)
            std::snprintf(connect, sizeof connect, "\\\\%s%s", e.parameter, "\\PIPE\\KRVPIPE");
        else
            copyCut(connect, e.parameter, kParameterMax);
        WriteClientIni(path, "server", "CONNECT_NAME", connect);
        WriteClientIni(path, "server", "DLL_NAME", kTransports[e.transportType & 3].dll);
    }
    char ombr[160];
    const unsigned n = GetWindowsDirectory(ombr, 144);
    if (n == 0 || n > 143) return;  // a Windows directory that long cannot be named here
    if (ombr[n - 1] != '\\' && ombr[n - 1] != '/') std::strcat(ombr, "\\");
    std::strcat(ombr, "OMBR.INI");
    WriteClientIni(ombr, "User", "UseKrv", active[0] ? "1" : "0");
}

void CenterDialog(HWND dialog) {
    RECT d{}, o{};
    GetWindowRect(dialog, &d);
    const HWND owner = GetParent(dialog);
    if (owner) {
        GetWindowRect(owner, &o);
    } else {
        o = {0, 0, static_cast<std::int16_t>(GetSystemMetrics(SM_CXSCREEN)),
             static_cast<std::int16_t>(GetSystemMetrics(SM_CYSCREEN))};
    }
    const int w = d.right - d.left, h = d.bottom - d.top;
    const int x = std::max(0, std::min(GetSystemMetrics(SM_CXSCREEN) - w, o.left + (o.right - o.left - w) / 2));
    const int y = std::max(0, std::min(GetSystemMetrics(SM_CYSCREEN) - h, o.top + (o.bottom - o.top - h) / 2));
    SetWindowPos(dialog, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int ShowConfigMessage(HWND window, unsigned textId, unsigned captionId, std::uint16_t style) {
    char text[256], caption[65];
    if (LoadString(sel().krvres, textId, text, sizeof text) == 0) return -1;
    if (LoadString(sel().krvres, captionId, caption, sizeof caption) == 0) return -1;
    return MessageBox(window, text, caption, style);
}

namespace {

HWND item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

LRESULT comboCurSel(HWND dialog) { return SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_GETCURSEL, 0, 0); }

void UpdateSelectButtons(HWND dialog) {
    const bool selected = comboCurSel(dialog) != CB_ERR;
    EnableWindow(item(dialog, IDC_EDIT_KRV), selected);
    EnableWindow(item(dialog, IDC_DELETE_KRV), selected);
    EnableWindow(item(dialog, IDOK), selected || !IsDlgButtonChecked(dialog, IDC_USE_KRV));
}

// After New, Edit and Delete: OK the default button again, the pressed one plain, focus on the list.
void afterListButton(HWND dialog, int pressed) {
    UpdateSelectButtons(dialog);
    SendMessage(dialog, DM_SETDEFID, IDOK, 0);
    SendDlgItemMessage(dialog, pressed, BM_SETSTYLE, BS_PUSHBUTTON, 1);
    SendDlgItemMessage(dialog, IDOK, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
    SetFocus(item(dialog, IDC_KRV_LIST));
}

void freeEntries() {
    sel().loaded = false;
    GlobalFree(sel().entries);
    sel().entries = nullptr;
    sel().count = 0;
}

// Runs dialog 102 on the entry; true on OK.
bool configure(HWND dialog, ServerEntry* e) {
    return DialogBoxParam(sel().krvres, MAKEINTRESOURCE(IDD_KRV_CONFIG), dialog, ConfigKrvDlgProc,
                          reinterpret_cast<LPARAM>(e)) == 1;
}

void onNew(HWND dialog) {
    auto& s = sel();
    // Deleted entries still hold their place until OK. A list that has no room left for even a
    // one-character name is as full as one of ten servers.
    if (s.count >= KRV_MAX_SERVERS || listLengthWith(nullptr, 1) > kServerListMax) {
        ShowConfigMessage(dialog, IDS_KRV_TOO_MANY_SERVERS, IDS_KRV_CONFIG_CAPTION, MB_ICONEXCLAMATION);
        return;
    }
    const std::size_t bytes = sizeof(ServerEntry) * static_cast<std::size_t>(s.count);
    auto* grown = static_cast<ServerEntry*>(s.entries ? GlobalReAlloc(s.entries, bytes, bytes + sizeof(ServerEntry))
                                                      : GlobalAlloc(sizeof(ServerEntry)));
    if (!grown) return;  // no memory for another entry: New does nothing
    s.entries = grown;
    ServerEntry* e = &s.entries[s.count];
    *e = ServerEntry{};
    if (!configure(dialog, e)) {
        *e = ServerEntry{};
        return;
    }
    const int index = s.count++;
    const LRESULT at = SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e->newName));
    if (at < 0) return;
    SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_SETITEMDATA, static_cast<WPARAM>(at), index);
    SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

ServerEntry* selectedEntry(HWND dialog, LRESULT* at) {
    *at = comboCurSel(dialog);
    if (*at == CB_ERR) return nullptr;
    const LRESULT index = SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_GETITEMDATA, static_cast<WPARAM>(*at), 0);
    if (index < 0 || index >= sel().count) return nullptr;
    return &sel().entries[index];
}

void onEdit(HWND dialog) {
    LRESULT at;
    ServerEntry* e = selectedEntry(dialog, &at);
    if (!e) return;
    char before[kServerNameMax + 1];
    copyCut(before, shownName(*e), kServerNameMax);
    if (!configure(dialog, e)) return;
    if (std::strcmp(before, e->newName) == 0) return;  // the list shows it as it is
    const LRESULT data = SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
    SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_DELETESTRING, static_cast<WPARAM>(at), 0);
    const LRESULT now = SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e->newName));
    if (now < 0) return;
    SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_SETITEMDATA, static_cast<WPARAM>(now), data);
    SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_SETCURSEL, static_cast<WPARAM>(now), 0);
}

void onDelete(HWND dialog) {
    LRESULT at;
    ServerEntry* e = selectedEntry(dialog, &at);
    if (!e) return;
    e->state = SERVER_ENTRY_DELETED;
    SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_DELETESTRING, static_cast<WPARAM>(at), 0);
    SetDlgItemText(dialog, IDC_KRV_LIST, "");
    const LRESULT left = SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_GETCOUNT, 0, 0);
    if (left > 0) SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_SETCURSEL, static_cast<WPARAM>(std::min(at, left - 1)), 0);
}

void onEditChange(HWND dialog) {
    char typed[kServerNameMax + 1];
    GetDlgItemText(dialog, IDC_KRV_LIST, typed, sizeof typed);
    const LRESULT found =
        SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(typed));
    if (found != CB_ERR) {
        SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
        // The caret stays at the end, so that typing on adds to the name.
        SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_SETEDITSEL, 0, static_cast<LPARAM>(MAKELONG(0x7FFF, 0x7FFF)));
    } else {
        // Only the list's selection goes: CB_SETCURSEL(-1) would clear the field, as it does on
        // Windows, taking what the user typed with it. The list is the combo's child 1000.
        const HWND list = GetDlgItem(item(dialog, IDC_KRV_LIST), 1000);
        if (list) SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    }
    UpdateSelectButtons(dialog);
}

void selectInit(HWND dialog) {
    auto& s = sel();
    if (LoadServerList(&s.count, &s.entries, s.active) != 0) {
        PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    s.loaded = true;
    for (int i = 0; i < s.count; ++i) {
        const LRESULT at = SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_ADDSTRING, 0,
                                              reinterpret_cast<LPARAM>(shownName(s.entries[i])));
        if (at >= 0) SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
    }
    if (!s.active[0]) {
        CheckDlgButton(dialog, IDC_USE_KRV, 0);
        s.loadedActive[0] = 0;
    } else {
        const LRESULT at = SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                              reinterpret_cast<LPARAM>(s.active));
        if (at != CB_ERR) SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        CheckDlgButton(dialog, IDC_USE_KRV, 1);
        std::memcpy(s.loadedActive, s.active, sizeof s.active);
    }
    SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_LIMITTEXT, kServerNameMax, 0);
    UpdateSelectButtons(dialog);
    SetFocus(item(dialog, IDC_KRV_LIST));
    CenterDialog(dialog);
}

void selectOk(HWND dialog) {
    auto& s = sel();
    if (!s.loaded) return;  // ended already: a second OK must not write an empty list
    if (!IsWindowEnabled(item(dialog, IDOK))) return;  // an OK sent while the button stands disabled
    bool changed = false;
    LRESULT at;
    ServerEntry* e = selectedEntry(dialog, &at);
    if (e && IsDlgButtonChecked(dialog, IDC_USE_KRV)) {
        s.active[0] = 0;
        const LRESULT len = SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0);
        if (len >= 0 && static_cast<std::size_t>(len) <= kServerNameMax)
            SendDlgItemMessage(dialog, IDC_KRV_LIST, CB_GETLBTEXT, static_cast<WPARAM>(at),
                               reinterpret_cast<LPARAM>(s.active));
        changed = e->state != SERVER_ENTRY_LOADED;
    } else {
        s.active[0] = 0;
    }
    SaveServerList(s.count, s.entries, s.active);
    freeEntries();
    EndDialog(dialog, changed || !sameName(s.active, s.loadedActive) ? 1 : 0);
}

// Dialog 102's entry and its OK rule.
ServerEntry* editing = nullptr;

int checkedTransport(HWND dialog) {
    for (int t = 0; t < 4; ++t)
        if (IsDlgButtonChecked(dialog, kTransports[t].radio)) return t;
    return CONFIG_TRANSPORT_SPX;
}

void setLabel(HWND dialog, int transport) {
    char label[kParameterMax + 1];
    LoadString(sel().krvres, kTransports[transport].label, label, sizeof label);
    SetDlgItemText(dialog, IDC_PARAM_LABEL, label);
}

// OK needs a name the file can hold and a parameter; a named pipe's parameter must leave room
// for the pipe name built from it.
void updateConfigOk(HWND dialog) {
    char name[kServerNameMax + 2], param[kParameterMax + 2];
    GetDlgItemText(dialog, IDC_KRV_NAME, name, sizeof name);
    GetDlgItemText(dialog, IDC_PARAM, param, sizeof param);
    bool ok = name[0] && param[0] && acceptableName(name, editing);
    if (checkedTransport(dialog) == CONFIG_TRANSPORT_NAMED_PIPE && std::strlen(param) > kPipeParameterMax) ok = false;
    EnableWindow(item(dialog, IDOK), ok);
}

void configInit(HWND dialog, ServerEntry* e) {
    editing = e;
    int transport = CONFIG_TRANSPORT_SPX;
    if (e->state != SERVER_ENTRY_BLANK) {
        const bool changed = e->state == SERVER_ENTRY_ADDED || e->state == SERVER_ENTRY_EDITED;
        SetDlgItemText(dialog, IDC_KRV_NAME, changed ? e->newName : e->name);
        SetDlgItemText(dialog, IDC_PARAM, e->parameter);
        transport = e->transportType & 3;
    }
    CheckRadioButton(dialog, IDC_NETWARE_SPX, IDC_FILE_PIPES, kTransports[transport].radio);
    SendDlgItemMessage(dialog, IDC_KRV_NAME, EM_LIMITTEXT, kServerNameMax, 0);
    SendDlgItemMessage(dialog, IDC_PARAM, EM_LIMITTEXT, kParameterMax, 0);
    setLabel(dialog, transport);
    updateConfigOk(dialog);
    SetFocus(item(dialog, IDC_KRV_NAME));
    CenterDialog(dialog);
}

void configOk(HWND dialog) {
    ServerEntry* e = editing;
    if (!IsWindowEnabled(item(dialog, IDOK))) return;  // the rules above keep it disabled
    char name[kServerNameMax + 1];
    GetDlgItemText(dialog, IDC_KRV_NAME, name, sizeof name);
    if (!acceptableName(name, e)) return;
    if (listLengthWith(e, std::strlen(name)) > kServerListMax) {
        // The list could not hold it: said, and the dialog stays as typed.
        ShowConfigMessage(dialog, IDS_KRV_TOO_MANY_SERVERS, IDS_KRV_CONFIG_CAPTION, MB_ICONEXCLAMATION);
        return;
    }
    std::memcpy(e->newName, name, sizeof name);
    GetDlgItemText(dialog, IDC_PARAM, e->parameter, kParameterMax + 1);
    e->transportType = static_cast<std::uint16_t>(checkedTransport(dialog));
    if (e->state == SERVER_ENTRY_BLANK) e->state = SERVER_ENTRY_ADDED;
    else if (e->state == SERVER_ENTRY_LOADED) e->state = SERVER_ENTRY_EDITED;
    EndDialog(dialog, 1);
}

}  // namespace
}  // namespace krv

using namespace krv;
using namespace plat;

extern "C" BOOL SelectKrvDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: selectInit(dialog); return FALSE;
        case WM_COMMAND: {
            const UINT code = HIWORD(static_cast<std::uint32_t>(lParam));
            switch (wParam) {
                case IDOK: selectOk(dialog); return TRUE;
                case IDCANCEL:
                    freeEntries();
                    EndDialog(dialog, 0);
                    return TRUE;
                case IDC_NEW_KRV:
                case IDC_EDIT_KRV:
                case IDC_DELETE_KRV:
                    if (wParam == IDC_NEW_KRV) onNew(dialog);
                    else if (wParam == IDC_EDIT_KRV) onEdit(dialog);
                    else onDelete(dialog);
                    afterListButton(dialog, wParam);
                    return TRUE;
                case IDC_KRV_LIST:
                    if (code == CBN_SELCHANGE) UpdateSelectButtons(dialog);
                    else if (code == CBN_DBLCLK) PostMessage(dialog, WM_COMMAND, IDOK, 0);
                    else if (code == CBN_EDITCHANGE) onEditChange(dialog);
                    return TRUE;
                case IDC_USE_KRV: UpdateSelectButtons(dialog); return TRUE;
                case IDC_KRV_HELP: WinHelp(dialog, kHelpFile, HELP_CONTEXT, kHelpSelect); return TRUE;
                default: return FALSE;
            }
        }
        default: return FALSE;
    }
}

extern "C" BOOL ConfigKrvDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: configInit(dialog, reinterpret_cast<ServerEntry*>(lParam)); return FALSE;
        case WM_COMMAND: {
            const UINT code = HIWORD(static_cast<std::uint32_t>(lParam));
            switch (wParam) {
                case IDOK: configOk(dialog); return TRUE;
                case IDCANCEL: EndDialog(dialog, 0); return TRUE;
                case IDC_KRV_NAME:
                case IDC_PARAM:
                    if (code == EN_CHANGE) updateConfigOk(dialog);
                    return TRUE;
                case IDC_NETWARE_SPX:
                case IDC_TCPIP:
                case IDC_NAMED_PIPES:
                case IDC_FILE_PIPES:
                    if (code == BN_CLICKED) {
                        setLabel(dialog, wParam - IDC_NETWARE_SPX);
                        updateConfigOk(dialog);
                    }
                    return TRUE;
                case IDC_KRV_HELP: WinHelp(dialog, kHelpFile, HELP_CONTEXT, kHelpConfig); return TRUE;
                default: return FALSE;
            }
        }
        default: return FALSE;
    }
}

extern "C" KrvStatus KrvConfig(std::uint16_t owner, std::uint16_t* changedOut, std::uint16_t warnFlag) {
    if (!IsWindow(owner) || !changedOut) return KRV_INVALID_PARAMETER;
    *changedOut = 0;
    const FARPROC instance = MakeProcInstance(reinterpret_cast<FARPROC>(&SelectKrvDlgProc), 0);
    if (!instance) return KRV_DOS_ERROR;
    const HINSTANCE res = LoadLibrary("krvres.dll");
    if (res < 32) {
        FreeProcInstance(instance);
        return KRV_DOS_ERROR;
    }
    sel().krvres = res;
    const int result = DialogBox(res, MAKEINTRESOURCE(IDD_SELECT_KRV), owner, reinterpret_cast<DLGPROC>(instance));
    FreeProcInstance(instance);
    freeEntries();
    KrvStatus status = KRV_SUCCESS;
    if (result < 0) {
        status = KRV_DOS_ERROR;  // the dialog could not be shown: nothing changed
    } else {
        *changedOut = result ? 1 : 0;
        if (*changedOut && warnFlag)
            ShowConfigMessage(owner, IDS_KRV_CONFIG_CHANGED, IDS_KRV_CONFIG_CAPTION, MB_ICONEXCLAMATION);
    }
    FreeLibrary(res);
    sel().krvres = 0;
    return status;
}
