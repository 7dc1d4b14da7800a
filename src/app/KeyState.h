// The input layer's down flag per key code (0 to 255).
#pragma once

// Stand-in until the input layer is built: the flags are set by whoever feeds key events.
bool IsKeyDown(int code);
void SetKeyDown(int code, bool down);
