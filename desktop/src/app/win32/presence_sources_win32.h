#pragma once
// The Windows input and lock sources, each behind its seam (presence_source.h).

#include "app/presence_source.h"

#include <windows.h>

#include <memory>
#include <xinput.h>

namespace playtally {

// Keyboard, mouse and touch of this session, through GetLastInputInfo.
std::unique_ptr<InputIdleSource> makeWin32InputIdle();

// XInputGetState, as xinput1_4.dll and xinput9_1_0.dll export it.
using XInputGetStateFn = DWORD(WINAPI*)(DWORD user, XINPUT_STATE* state);

// XInput controllers through `getState` (none: no XInput controller): a pad whose packet number
// moved since the last read had input.
std::unique_ptr<ControllerSource> makeXInputControllers(XInputGetStateFn getState);

// XInputGetState from xinput1_4.dll, else xinput9_1_0.dll, loaded for as long as `module` lives;
// nothing when neither is there.
XInputGetStateFn loadXInput(HMODULE& module);

} // namespace playtally
