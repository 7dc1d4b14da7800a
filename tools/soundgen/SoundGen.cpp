// The demo sounds: short tones, clicks, noise bursts and a four-stem music loop, encoded as 16-bit WAV, and the
// four sound projects that name them.
#include "soundgen/SoundGen.h"

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

namespace soundgen {

namespace SoundGenLocal {

// Builds a fixed set of demo sounds and their project texts entirely in memory. MakeDemoSoundFiles
// lists four XML texts and then one Encode call per sound, whose lambda gives the level at a time
// and channel, mixed from Tone, Glide, Noise and Envelope. Encode samples that lambda, turns it
// into 16-bit values and has libsndfile write them through five callbacks into a MemoryFile, whose
// bytes become the entry. The wave helpers keep no state, so a sample depends on its time and
// channel alone. A failed encoding is an empty string, and a single one empties the whole result.
constexpr double kPi = 3.14159265358979323846;

// An in-memory file for libsndfile's virtual I/O.
struct MemoryFile {
    std::string bytes;
    // Shared by Seek, Read, Write and Tell as the one file cursor. It may stand past the end of
    // `bytes`; Read then gives nothing and Write fills the gap.
    sf_count_t position = 0;
};

sf_count_t Length(void* data) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(data)->bytes.size()); }

// Follows fseek's three origins: with 100 bytes, offset -10 from SEEK_END lands on 90. SEEK_SET
// needs no branch because `target` already starts as the offset.
sf_count_t Seek(sf_count_t offset, int whence, void* data) {
    MemoryFile& file = *static_cast<MemoryFile*>(data);
    sf_count_t target = offset;
    if (whence == SEEK_CUR)
        target += file.position;
    else if (whence == SEEK_END)
        target += static_cast<sf_count_t>(file.bytes.size());
    // Refused before the cursor is touched, so a failed seek leaves the old position in force.
    if (target < 0) return -1;
    file.position = target;
    return target;
}

sf_count_t Read(void* buffer, sf_count_t count, void* data) {
    MemoryFile& file = *static_cast<MemoryFile*>(data);
    const sf_count_t left = static_cast<sf_count_t>(file.bytes.size()) - file.position;
    // `left` is negative when the cursor is past the end, so it is clamped to 0; a negative count
    // would otherwise move the cursor backwards below.
    const sf_count_t n = count < left ? count : (left > 0 ? left : 0);
    if (n > 0) std::memcpy(buffer, file.bytes.data() + file.position, static_cast<size_t>(n));
    file.position += n;
    return n;
}

sf_count_t Write(const void* buffer, sf_count_t count, void* data) {
    MemoryFile& file = *static_cast<MemoryFile*>(data);
    const size_t end = static_cast<size_t>(file.position + count);
    // Grows only when the write passes the end. A write at offset 4 of a 44-byte file replaces
    // bytes in place, which is what lets libsndfile go back and update the WAV header.
    if (file.bytes.size() < end) file.bytes.resize(end);
    std::memcpy(&file.bytes[static_cast<size_t>(file.position)], buffer, static_cast<size_t>(count));
    file.position += count;
    return count;
}

sf_count_t Tell(void* data) { return static_cast<MemoryFile*>(data)->position; }

// A WAV file of `seconds` at `rate` whose sample (frame, channel) is wave(t seconds, channel), in -1..1.
std::string Encode(int channels, int rate, double seconds, const std::function<double(double, int)>& wave) {
    // Handed to libsndfile as the callbacks' `data`, so it has to stay alive and in place until
    // sf_close has returned.
    MemoryFile file;
    // Filled by position: the order length, seek, read, write, tell is that of libsndfile's
    // struct.
    SF_VIRTUAL_IO io = {Length, Seek, Read, Write, Tell};
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    // The empty string is the failure signal that MakeDemoSoundFiles looks for.
    if (!out) return std::string();
    // Truncates, so a fractional last frame is dropped: 0.15 s at 22050 Hz is 3307.5 and gives
    // 3307 frames.
    const int64_t frames = static_cast<int64_t>(seconds * rate);
    // Interleaved: the channels of one frame lie side by side, so frame 10, channel 3 of an
    // 8-channel sound is at index 83.
    std::vector<short> data(static_cast<size_t>(frames * channels));
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            double v = wave(static_cast<double>(f) / rate, c);
            // Without the clamp, a mix that goes over full scale would not fit a short and could
            // come out as a loud jump to the opposite sign.
            v = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
            // Scaling by 32767 on both sides keeps silence at 0 and maps -1 to -32767, so -32768
            // does not occur.
            data[static_cast<size_t>(f * channels + c)] = static_cast<short>(std::lround(v * 32767.0));
        }
    }
    // Counts frames, not samples; a short write makes the whole sound a failure.
    const bool written = sf_writef_short(out, data.data(), frames) == frames;
    // Has to come before `file.bytes` is read, because closing finishes the WAV header, and on the
    // failure path too, to release the handle.
    sf_close(out);
    return written ? file.bytes : std::string();
}

// Deterministic noise in -1..1 (a linear congruential generator over the sample index).
double Noise(uint32_t index) {
    // Unsigned arithmetic wraps modulo 2^32, so the values are the same on every platform. The
    // shifts and the second multiply break up the even steps that neighbouring indices would
    // otherwise show.
    uint32_t x = index * 1664525u + 1013904223u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    // The low 16 bits span 0..65535: 0 becomes -1 and 65535 becomes 65535 / 32767.5 - 1 = 1, both
    // ends included.
    return static_cast<double>(x & 0xFFFFu) / 32767.5 - 1.0;
}

double Tone(double hz, double t) { return std::sin(2.0 * kPi * hz * t); }

// A linear rise times an exponential fall that starts at t = 0, not after the attack, so the peak
// stays below 1: with attack 0.001 and decay 0.008 it is about 0.88. At t = 0 the level is 0, so a
// sound starts without a click. `decay` is the time to fall to about 37% and must not be 0.
double Envelope(double t, double attack, double decay) {
    return (t < attack ? t / attack : 1.0) * std::exp(-t / decay);
}

// The raw string is the file's exact content, so a C++ comment inside it would become data and the
// characters )" would end it. Each sound file name here has to match an entry in
// MakeDemoSoundFiles; nothing in this code checks that.
constexpr const char* kGlobalProject = R"(<soundproject format="1" name="global">
<category name="music"/>
<category name="gui"/>
<category name="guiVO"/>
<category name="hits"/>
<category name="player"/>
<category name="footstep"/>
<category name="explosion"/>
<category name="ambient"/>
<category name="weapon"/>
<reverb name="room" room="-1000" roomhf="-454" decaytime="0.4" decayhfratio="0.83" reflections="-1646" reflectionsdelay="0.002" reverb="53" reverbdelay="0.003" diffusion="100" density="100"/>
<reverb name="cave" room="-1000" roomhf="0" decaytime="2.91" decayhfratio="1.3" reflections="-602" reflectionsdelay="0.015" reverb="-302" reverbdelay="0.022" diffusion="100" density="100"/>
<group name="category_ducking">
<property name="explosions" value="explosion, music, -6, 0.1, 0.5, 1"/>
<property name="voice" value="guiVO, music, -10, 0.2, 0.5, 1, 4"/>
<event name="gamepaused" category="gui"><property name="#duck1" value="music, -12, 0.5, 0, 0.5"/></event>
<event name="gamepausedMovie" category="gui"><property name="#duck1" value="music, -60, 0.5, 0, 0.5"/></event>
</group>
<group name="menu">
<event name="click" category="gui" max_playbacks="4" steal="oldest"><sound file="click.wav"/></event>
<event name="hover" category="gui" max_playbacks="4" steal="oldest"><sound file="hover.wav"/></event>
<event name="back" category="gui" max_playbacks="2" steal="oldest"><sound file="back.wav"/></event>
</group>
<group name="menu_machine">
<group name="machine">
<event name="machine" category="gui" loop="1" fadeout="0.5"><sound file="machine.wav"/></event>
</group>
</group>
<group name="world">
<event name="footstep" category="footstep" mode="3d" mindistance="1" maxdistance="20" max_playbacks="8" steal="quietest"><sound file="step_a.wav"/><sound file="step_b.wav"/></event>
<event name="explosion" category="explosion" mode="3d" mindistance="5" maxdistance="200" max_playbacks="4" steal="oldest"><sound file="explosion.wav"/></event>
<event name="shot" category="weapon" mode="3d" mindistance="2" maxdistance="80" max_playbacks="8" steal="oldest"><sound file="shot.wav"/></event>
<event name="wind" category="ambient" mode="3d" mindistance="10" maxdistance="100" loop="1" fadeout="1"><sound file="wind.wav"/></event>
</group>
</soundproject>
)";

// The combat markers cut its one-second loop into quarters, at the same 250 ms steps on which the
// percussion in combat.wav is struck; change the length or the beat and the markers have to
// follow.
constexpr const char* kMusicProject = R"(<soundproject format="1" name="music">
<category name="music"/>
<group name="music">
<event name="credits" category="music" loop="1" stream="1" fadeout="1"><sound file="credits.wav"/></event>
<event name="menu" category="music" loop="1" stream="1" fadeout="1"><sound file="menu.wav"/></event>
<group name="combat">
<event name="combat" category="music" loop="1" stream="1"><sound file="combat.wav"><marker ms="250"/><marker ms="500"/><marker ms="750"/></sound></event>
</group>
</group>
</soundproject>
)";

// The HUD's and the menus' own sounds; scripts load it after the global project.
constexpr const char* kGuiProject = R"(<soundproject format="1" name="gui">
<category name="gui"/>
<group name="gui">
<group name="sfx">
<event name="select" category="gui" max_playbacks="4" steal="oldest"><sound file="type.wav"/></event>
<event name="selected-load" category="gui" max_playbacks="2" steal="oldest"><sound file="confirm.wav"/></event>
<event name="item-stats" category="gui" max_playbacks="2" steal="oldest"><sound file="stats.wav"/></event>
<event name="message_fade_in_2D" category="gui"><sound file="radio_in.wav"/></event>
<event name="message_fade_out_2D" category="gui"><sound file="radio_out.wav"/></event>
<event name="hint_fade_in_2D" category="gui"><sound file="chime_in.wav"/></event>
<event name="hint_fade_out_2D" category="gui"><sound file="chime_out.wav"/></event>
</group>
<group name="misc">
<event name="menu_fade_in" category="gui" max_playbacks="2" steal="oldest"><sound file="sweep_up.wav"/></event>
<event name="menu_fade_out" category="gui" max_playbacks="2" steal="oldest"><sound file="sweep_down.wav"/></event>
</group>
</group>
</soundproject>
)";

// The survival mode's HUD sounds.
constexpr const char* kSurvivalProject = R"(<soundproject format="1" name="survival">
<category name="gui"/>
<group name="gui">
<group name="survival">
<event name="countdown" category="gui" max_playbacks="2" steal="oldest"><sound file="countdown.wav"/></event>
<event name="start" category="gui"><sound file="wave_start.wav"/></event>
<event name="counter" category="gui"><sound file="counter.wav"/></event>
<event name="no-time-bonus" category="gui"><sound file="no_bonus.wav"/></event>
</group>
</group>
</soundproject>
)";

// A tone gliding from `from` to `to` Hz over `seconds` (the phase follows the glide).
double Glide(double from, double to, double seconds, double t) {
    // The phase is the integral of a frequency moving linearly from `from` to `to`. For 400 to
    // 1200 Hz over 0.25 s it ends at 100 + 100 = 200 cycles, the average 800 Hz times 0.25.
    // Putting the moving frequency straight into Tone would shift the pitch twice as fast.
    // `seconds` should equal the clip's length, or the glide ends early or runs past `to`.
    return std::sin(2.0 * kPi * (from * t + (to - from) * t * t / (2.0 * seconds)));
}

}  // namespace SoundGenLocal

std::vector<DemoFile> MakeDemoSoundFiles() {
    using namespace SoundGenLocal;
    // The entries are evaluated in the order written, so the list fixes the order of the result,
    // and every sound is encoded before the check at the end.
    std::vector<DemoFile> files = {
        {"global.fev", kGlobalProject},
        {"music.fev", kMusicProject},
        {"gui.fev", kGuiProject},
        {"survival.fev", kSurvivalProject},
        {"click.wav",
         Encode(1, 22050, 0.04, [](double t, int) { return 0.6 * Tone(2000.0, t) * Envelope(t, 0.001, 0.008); })},
        {"hover.wav",
         Encode(1, 22050, 0.06,
                [](double t, int) { return 0.3 * Tone(1200.0 + 4000.0 * t, t) * Envelope(t, 0.002, 0.02); })},
        {"back.wav",
         Encode(1, 22050, 0.12,
                [](double t, int) { return 0.4 * Tone(t < 0.06 ? 900.0 : 600.0, t) * Envelope(t, 0.002, 0.05); })},
        {"machine.wav", Encode(1, 11025, 1.0,
                               [](double t, int) {
                                   // A hum of whole cycles per second, so the loop joins without a click.
                                   return 0.25 * Tone(55.0, t) + 0.1 * Tone(110.0, t) +
                                          0.05 * Tone(165.0, t) * Tone(2.0, t);
                               })},
        {"step_a.wav", Encode(1, 22050, 0.15,
                              [](double t, int) {
                                  // Turns time back into a sample index, so the factor has to
                                  // match the rate given to Encode: a smaller one would hold
                                  // values over several samples, a larger one would skip some.
                                  return 0.5 * Noise(static_cast<uint32_t>(t * 22050.0)) * Envelope(t, 0.002, 0.03);
                              })},
        {"step_b.wav", Encode(1, 22050, 0.15,
                              [](double t, int) {
                                  // The offset reads another stretch of the noise: step_a uses
                                  // indices up to about 3307, this one starts at 7919, so the two
                                  // steps differ.
                                  return 0.5 * Noise(static_cast<uint32_t>(t * 22050.0) + 7919u) *
                                         Envelope(t, 0.003, 0.025);
                              })},
        {"explosion.wav",
         Encode(1, 22050, 1.2,
                [](double t, int) {
                    // Integer division after the cast holds each noise value for about three
                    // samples, which dulls the hiss. The weights 0.7 and 0.3 add up to 1, so the
                    // peak cannot pass 0.8.
                    return 0.8 * (0.7 * Noise(static_cast<uint32_t>(t * 22050.0) / 3u) + 0.3 * Tone(40.0, t)) *
                           Envelope(t, 0.005, 0.3);
                })},
        {"shot.wav",
         Encode(1, 22050, 0.3,
                [](double t, int) {
                    return 0.7 * (0.6 * Noise(static_cast<uint32_t>(t * 22050.0) + 104729u) + 0.4 * Tone(180.0, t)) *
                           Envelope(t, 0.001, 0.05);
                })},
        {"wind.wav", Encode(1, 11025, 2.0,
                            [](double t, int) {
                                // Noise held over a few samples is darker; the level swells once per loop.
                                return 0.2 * Noise(static_cast<uint32_t>(t * 11025.0) / 4u) *
                                       (0.6 + 0.4 * std::sin(kPi * t));
                            })},
        {"credits.wav", Encode(2, 11025, 2.0,
                               [](double t, int c) {
                                   const double notes[4] = {261.63, 329.63, 392.0, 523.25};
                                   // Four notes a second, so the two-second loop plays the row
                                   // twice: t = 0.6 gives 2.4, index 2, 392 Hz. The 0.25 in the
                                   // envelope's fmod is the same step; change both together.
                                   const double hz = notes[static_cast<int>(t * 4.0) % 4];
                                   // The right channel plays a fifth above the left.
                                   return 0.3 * Tone(c == 0 ? hz : hz * 1.5, t) *
                                          Envelope(std::fmod(t, 0.25), 0.01, 0.2);
                               })},
        // The front end's loop: a soft minor pad under a slow arpeggio. The pad's tones make whole cycles in the
        // eight seconds, and each arpeggio note has died away before the next, so the loop joins without a click.
        {"menu.wav", Encode(1, 11025, 8.0,
                            [](double t, int) {
                                // Multiples of 0.125 Hz complete whole cycles in eight seconds:
                                // 130.75 * 8 = 1046 and 164.875 * 8 = 1319. A frequency such as
                                // 261.63 would not, and the loop would jump at the join.
                                const double pad = (Tone(110.0, t) + Tone(130.75, t) + Tone(164.875, t)) / 3.0;
                                const double notes[8] = {220.0, 261.5, 329.75, 440.0, 329.75, 261.5, 220.0, 196.0};
                                const double note = notes[static_cast<int>(t) % 8];
                                // One note a second with a quieter fifth; dividing by 1.4 brings
                                // the sum back into -1..1. At the end of its second a note is down
                                // to about 0.4% of its level.
                                const double arpeggio = (Tone(note, t) + 0.4 * Tone(note * 1.5, t)) / 1.4 *
                                                        Envelope(std::fmod(t, 1.0), 0.02, 0.18);
                                // The swell makes one cycle in eight seconds, between 0.6 and 1,
                                // and so ends at the level where it began. The sum stays within
                                // 0.38.
                                return 0.18 * pad * (0.8 + 0.2 * std::sin(kPi * t / 4.0)) + 0.2 * arpeggio;
                            })},
        // Four stems on channels 2k and 2k+1: bass, pad, lead and percussion.
        {"combat.wav", Encode(8, 8000, 1.0,
                              [](double t, int c) {
                                  // Integer division pairs the channels: 0 and 1 give 0, 6 and 7
                                  // give 3, which is the default case.
                                  switch (c / 2) {
                                      case 0:
                                          // Half a hertz between the two channels makes them drift
                                          // slowly against each other.
                                          return 0.4 * Tone(c == 0 ? 55.0 : 55.5, t);
                                      case 1:
                                          // Both sides share 220 Hz and differ in the upper note,
                                          // which spreads the chord across the pair.
                                          return 0.25 * (Tone(220.0, t) + Tone(c == 2 ? 277.0 : 330.0, t)) * 0.5;
                                      case 2:
                                          // The envelope restarts every 0.5 s, just where the
                                          // pitch changes, so the new note begins from silence.
                                          return 0.3 * Tone(t < 0.5 ? 660.0 : 880.0, t) *
                                                 Envelope(std::fmod(t, 0.5), 0.01, 0.15);
                                      default:
                                          // Adding the channel number puts channel 7 one sample
                                          // ahead of channel 6 in the same noise, so the sides are
                                          // not identical.
                                          return 0.5 * Noise(static_cast<uint32_t>(t * 8000.0) + uint32_t(c)) *
                                                 Envelope(std::fmod(t, 0.25), 0.001, 0.03);
                                  }
                              })},
        // The HUD: a typewriter tick, a confirmation, the statistics' row tick, radio and chime fades.
        {"type.wav", Encode(1, 22050, 0.03,
                            [](double t, int) {
                                return 0.35 *
                                       (0.6 * Noise(static_cast<uint32_t>(t * 22050.0) + 31u) + 0.4 * Tone(3200.0, t)) *
                                       Envelope(t, 0.0005, 0.004);
                            })},
        {"confirm.wav", Encode(1, 22050, 0.2,
                               [](double t, int) {
                                   // The envelope restarts every 0.08 s but the pitch changes
                                   // once, so the 0.2 s clip has three strikes: 660 Hz, then 990
                                   // Hz at 0.08 and again at 0.16.
                                   return 0.4 * Tone(t < 0.08 ? 660.0 : 990.0, t) *
                                          Envelope(std::fmod(t, 0.08), 0.002, 0.04);
                               })},
        {"stats.wav",
         Encode(1, 22050, 0.08, [](double t, int) { return 0.45 * Tone(1500.0, t) * Envelope(t, 0.001, 0.02); })},
        {"radio_in.wav", Encode(1, 22050, 0.25,
                                [](double t, int) {
                                    return 0.3 *
                                           (0.5 * Noise(static_cast<uint32_t>(t * 22050.0) + 613u) +
                                            0.5 * Glide(400.0, 1200.0, 0.25, t)) *
                                           Envelope(t, 0.01, 0.1);
                                })},
        {"radio_out.wav", Encode(1, 22050, 0.25,
                                 [](double t, int) {
                                     return 0.3 *
                                            (0.5 * Noise(static_cast<uint32_t>(t * 22050.0) + 827u) +
                                             0.5 * Glide(1200.0, 400.0, 0.25, t)) *
                                            Envelope(t, 0.01, 0.1);
                                 })},
        {"chime_in.wav", Encode(1, 22050, 0.3,
                                [](double t, int) {
                                    // Tone(0, t) is 0, so the second note is silent until 0.1 s.
                                    // By then 1320 Hz has made 132 whole cycles, so it enters at a
                                    // zero crossing without a click, under the envelope already
                                    // falling.
                                    return 0.3 * (Tone(880.0, t) + Tone(t < 0.1 ? 0.0 : 1320.0, t)) * 0.5 *
                                           Envelope(t, 0.003, 0.12);
                                })},
        {"chime_out.wav", Encode(1, 22050, 0.3,
                                 [](double t, int) {
                                     return 0.3 * (Tone(1320.0, t) + Tone(t < 0.1 ? 0.0 : 880.0, t)) * 0.5 *
                                            Envelope(t, 0.003, 0.12);
                                 })},
        {"sweep_up.wav",
         Encode(1, 22050, 0.2,
                [](double t, int) { return 0.3 * Glide(300.0, 900.0, 0.2, t) * Envelope(t, 0.02, 0.1); })},
        {"sweep_down.wav",
         Encode(1, 22050, 0.2,
                [](double t, int) { return 0.3 * Glide(900.0, 300.0, 0.2, t) * Envelope(t, 0.02, 0.1); })},
        // Survival: the countdown beep, the wave's start, the points counter's ticks and the lost time bonus.
        {"countdown.wav",
         Encode(1, 22050, 0.15, [](double t, int) { return 0.45 * Tone(880.0, t) * Envelope(t, 0.002, 0.06); })},
        {"wave_start.wav", Encode(1, 22050, 0.4,
                                  [](double t, int) {
                                      return 0.4 * (Tone(1760.0, t) + 0.5 * Tone(880.0, t)) / 1.5 *
                                             Envelope(t, 0.002, 0.2);
                                  })},
        {"counter.wav",
         Encode(1, 22050, 0.5,
                [](double t, int) { return 0.3 * Tone(2400.0, t) * Envelope(std::fmod(t, 0.05), 0.0005, 0.006); })},
        {"no_bonus.wav", Encode(1, 22050, 0.35,
                                [](double t, int) {
                                    // Two tones 6.5 Hz apart beat against each other 6.5 times a
                                    // second, giving a rough buzz.
                                    return 0.35 * (Tone(110.0, t) + Tone(116.5, t)) * 0.5 * Envelope(t, 0.005, 0.2);
                                })},
    };
    // All or nothing: a caller gets the full set or an empty list, never projects that name a
    // sound missing from the result.
    for (const DemoFile& file : files)
        if (file.bytes.empty()) return {};
    return files;
}

}  // namespace soundgen
