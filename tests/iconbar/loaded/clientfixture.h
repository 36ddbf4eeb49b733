// A client of the loaded module: the library, a visible frame window at 10, 20 of 500 x 360, its
// Manager03 child holding the client procedures (the notifier given to start()), and helpers
// that send manager messages.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "mrvicn03.h"
#include "platform/gdi/devicecaps.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/module.h"
#include "platform/user/dialog.h"
#include "platform/user/messagebox.h"
#include "platform/user/testapi.h"
#include "platform/user/user.h"
#include "tests/support/process.h"

class ManagerClient : public ::testing::Test {
protected:
    void start(QgNotifyProc notify) {
        plat::test::resetUser();
        plat::test::resetDialogs();
        plat::test::resetMessageBoxes();
        plat::test::resetDeviceCaps();
        lib_ = plat::LoadLibrary("MRVICN03.DLL");
        ASSERT_GE(lib_, 32);
        plat::WNDCLASS frame;
        frame.lpfnWndProc = plat::DefWindowProc;
        frame.lpszClassName = "IconClient";
        plat::RegisterClass(&frame);
        client_ = plat::CreateWindow("IconClient", "", plat::WS_OVERLAPPEDWINDOW | plat::WS_VISIBLE, 10, 20, 500, 360, 0, 0, 0, nullptr);
        manager_ = plat::CreateWindow("Manager03", "", plat::WS_CHILD, 0, 0, 0, 0, client_, 0, lib_, nullptr);
        ASSERT_NE(manager_, 0);
        procs_.notify = notify;
        ASSERT_EQ(send(QGM_SETCLIENTPROCS, 0, &procs_), 1);
    }
    void TearDown() override {
        plat::failAllocation(0);
        if (manager_) plat::DestroyWindow(manager_);
        if (client_) plat::DestroyWindow(client_);
        if (lib_ >= 32) plat::FreeLibrary(lib_);
        plat::test::resetMessageBoxes();
        plat::test::resetDialogs();
        plat::test::resetDeviceCaps();
    }
    std::intptr_t send(plat::UINT message, plat::WPARAM wParam = 0, const void* lParam = nullptr) {
        return plat::SendMessage(manager_, message, wParam, reinterpret_cast<plat::LPARAM>(lParam));
    }
    std::intptr_t send(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
        return plat::SendMessage(manager_, message, wParam, lParam);
    }
    // The text a message answers a pointer to; "(none)" for a null answer.
    std::string text(plat::UINT message) {
        const auto* p = reinterpret_cast<const char*>(send(message));
        return p ? p : "(none)";
    }
    testsupport::TempDir dir_;
    plat::HINSTANCE lib_ = 0;
    plat::HWND client_ = 0, manager_ = 0;
    QGCLIENTPROCS procs_{};
};
