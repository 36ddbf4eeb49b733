// What the client's calls share on entry: the trace line with the call's name and the log-on
// test, and the argument checks. An object id and an object password must fit their wire fields
// whole, since a cut text would name another object or another password.
#pragma once

#include <cstring>

#include "krvapi.h"
#include "storage/client/client_state.h"
#include "storage/client/net_state.h"

// Traces "@<name>()" and answers KRV_NOT_LOGGED_ON when nobody is logged on.
#define KRV_ENTER(name)         \
    ::krv::trace("@" name "()\n"); \
    if (!::krv::client().loggedOn) return KRV_NOT_LOGGED_ON

namespace krv {

// Null, or 13 characters or more.
inline bool badPassword(const char* password) {
    return !password || strnlen(password, KRV_PASSWORD_SIZE) >= KRV_PASSWORD_SIZE;
}
// Null, empty, or 64 characters or more.
inline bool badObjectId(const char* id) {
    return !id || !*id || strnlen(id, KRV_OBJECT_ID_SIZE) >= KRV_OBJECT_ID_SIZE;
}
// Copies a text that passed its check into a zeroed field of its record.
template <std::size_t N>
void copyField(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::memcpy(field, text, strnlen(text, N - 1));
}

}  // namespace krv
