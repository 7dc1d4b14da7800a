// Video playback (placeholder until video decoding exists).
#include "render/VideoPlayer.h"

#include "core/Placeholder.h"

CVideoPlayer g_videoPlayer;

bool CVideoPlayer::Play(bool, bool, String) {
    IQ_PLACEHOLDER();
    return false;
}

void CVideoPlayer::Stop(float) {
    IQ_PLACEHOLDER();
    active = false;
    activeB = false;
}

void CVideoPlayer::UseSoundEngineOutput() { IQ_PLACEHOLDER(); }

void CVideoPlayer::StartFromCommand(String, bool, bool) { IQ_PLACEHOLDER(); }
void CVideoPlayer::StopFromCommand(float) { IQ_PLACEHOLDER(); }
void CVideoPlayer::PauseFromCommand() {
    IQ_PLACEHOLDER();
    paused = true;
}
void CVideoPlayer::ResumeFromCommand() {
    IQ_PLACEHOLDER();
    paused = false;
}

bool CVideoPlayer::IsNextFrameDue() const {
    IQ_PLACEHOLDER();
    return true;
}
