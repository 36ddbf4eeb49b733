// A fixture for the module's dialogs: the library loaded as a client loads it (its templates, its
// dialog classes), this program's copy of the module reading that library's resources, and a
// visible top-level owner window at 40, 30 of 500 x 400.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "iconbar/manager.h"
#include "platform/kernel/module.h"
#include "platform/user/dialog.h"
#include "platform/user/testapi.h"

class ModuleDialogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetUser();
        plat::test::resetDialogs();
        plat::test::setUnscriptedDialogHandler([](const std::string& n) { ADD_FAILURE() << "no script for " << n; });
        lib_ = plat::LoadLibrary("MRVICN03.DLL");
        ASSERT_GE(lib_, 32);
        mrvicn::moduleState().instance = lib_;
        plat::WNDCLASS wc;
        wc.lpfnWndProc = plat::DefWindowProc;
        wc.lpszClassName = "DialogOwner";
        plat::RegisterClass(&wc);
        owner_ = plat::CreateWindow("DialogOwner", "", plat::WS_OVERLAPPED | plat::WS_VISIBLE, 40, 30, 500, 400, 0, 0, 0, nullptr);
    }
    void TearDown() override {
        plat::test::resetDialogs();
        if (lib_ >= 32) plat::FreeLibrary(lib_);
        mrvicn::moduleState().instance = 0;
        plat::test::resetUser();
    }
    plat::HINSTANCE lib_ = 0;
    plat::HWND owner_ = 0;
};
