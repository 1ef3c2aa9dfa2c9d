#pragma once

namespace Orvane3D
{
class CDefineHandlers;

// Adds the keyboard constants scripts compare key events against: the SDL 2 scancodes ("SDL_SCANCODE_...",
// plus "SDL_NUM_SCANCODES") and key codes ("SDLK_..."), with SDL 2's values so they match what clients send.
void DefineKeys(CDefineHandlers& handlers);

} // namespace Orvane3D
