// What the console's state needs of its display and of the sound engine: the screen's and the font's measures, the
// background's release, and its opening and closing sounds.
#pragma once

// The console sits below the 2-D drawing: its display (console/display) draws it and installs these hooks when the
// program starts. Until then the console measures a zero-sized screen and font (two rows, ten columns). Main thread
// only.

class CTextureRes;

// The screen size in pixels and the line height and widest advance of the "generic" font.
struct SConsoleMetrics {
    float lineHeight = 0.0f;
    float charWidth = 0.0f;
    float screenWidth = 0.0f;
    float screenHeight = 0.0f;
};

using ConsoleMetricsQueryFunc = void (*)(SConsoleMetrics& out);
// Hands the console's background texture back to the texture manager and clears the pointer.
using ConsoleBackgroundReleaseFunc = void (*)(CTextureRes*& background);

// Plays an interface sound event once, fire and forget; the sound engine installs it.
using ConsoleSoundPlayFunc = void (*)(const char* event);

extern ConsoleMetricsQueryFunc ConsoleMetricsQuery;
extern ConsoleBackgroundReleaseFunc ConsoleBackgroundRelease;
extern ConsoleSoundPlayFunc ConsoleSoundPlay;

// The hooks' answers: zero measures without the hook; the release forgets the texture without one.
void GetConsoleMetrics(SConsoleMetrics& out);
void ReleaseConsoleBackground(CTextureRes*& background);
// Silent without the hook.
void PlayConsoleSound(const char* event);
