// The boundary between Qt's event loop and the rest of the program: Qt
// cannot carry exceptions through its handlers, so every handler of the
// window runs inside Guarded, which shows an error it raises through the
// message sink. ShowMessageBox is the sink the window installs.
#pragma once

#include "platform/Messages.h"

#include <exception>
#include <string>

// Runs AAction; an exception it raises is shown (its what()) instead of
// passed on.
template <typename TAction>
void Guarded(TAction&& AAction) {
    try {
        AAction();
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
    }
}

// An error box (error symbol, OK) whose carriage-return-joined lines are
// shown as lines; modal over the active window.
void ShowMessageBox(const std::string& AMessage);
