// CVideoPlayer: full-screen video playback and play lists.
#pragma once

#include <cstdint>

#include "core/String.h"

// Playback is driven from the drawing thread by render commands; the shell reads the state below to know
// whether a video is playing. Until video decoding exists nothing plays.
class CVideoPlayer {
public:
    // Starts a ".bik" video or a ".lst" play list; false when the file is missing (always, for now).
    bool Play(bool firstOption, bool secondOption, String name);
    // Stops the video and clears its play list, fading over the time when it is above 0.
    void Stop(float fadeTime);
    // Routes the video sound through the sound engine's output.
    void UseSoundEngineOutput();
    // Drawing thread, from the render commands (placeholders until video decoding exists).
    void StartFromCommand(String name, bool firstOption, bool secondOption);
    void StopFromCommand(float fadeTime);
    void PauseFromCommand();
    void ResumeFromCommand();
    // The video library's answer whether the next video frame is due (always, for now).
    bool IsNextFrameDue() const;
    // Open, not yet started, videos left or still fading.
    bool IsPlaying() const { return open && (!startedA || !startedB || videosLeft > 0 || fadeLevel > 0.0f); }

    bool open = false;
    bool startedA = false;
    bool startedB = false;
    uint32_t videosLeft = 0;
    float fadeLevel = 0.0f;
    // Frame gate and flip state.
    bool active = false;
    bool activeB = false;
    bool hold = false;
    bool atEnd = false;
    bool paused = false;
    bool stopPending = false;
    float fadeRemaining = 0.0f;
    float fadeTime = 0.0f;
};

extern CVideoPlayer g_videoPlayer;
