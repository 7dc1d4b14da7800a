// The music player record.
#include "sound/SoundMusicPlayer.h"

CSoundMusicPlayer::CSoundMusicPlayer() = default;
