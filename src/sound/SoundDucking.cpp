// Ducking rules: the rule text format and the attack, hold and release envelope.
#include "sound/SoundDucking.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace SoundDuckingLocal {

// The index of the next comma at or after `from`, or -1.
int32_t NextComma(const char* text, int32_t length, int32_t from) {
    // FromText starts with a comma position of -2 and so passes -1 here; the clamp makes the
    // search begin at the first character.
    for (int32_t i = from < 0 ? 0 : from; i < length; ++i)
        if (text[i] == ',') return i;
    return -1;
}

float Number(const char* text, int32_t begin, int32_t end) {
    if (begin >= end) return 0.0f;
    // The field is copied because strtof needs a terminated string and must not read past the
    // field's end. Text that is no number gives 0, as an empty field does.
    const std::string field(text + begin, text + end);
    return std::strtof(field.c_str(), nullptr);
}

}  // namespace SoundDuckingLocal

// The comparison is on unsigned bytes; with a signed char, bytes from 128 up would count as below
// 33 and be trimmed from names as blanks.
String SoundTrimmedField(const char* text, int32_t begin, int32_t end) {
    while (begin < end && static_cast<unsigned char>(text[begin]) < 33) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) < 33) --end;
    return String(std::string(text + begin, text + (end > begin ? end : begin)).c_str());
}

// The caller owns the returned rule. In "music, -6, 0.5, 1, 2" the name runs from 0 to the comma
// at 5, and the level starts at 7. A global rule starts reading after firstComma.
CSoundDucking* CSoundDucking::FromText(int32_t firstComma, bool isGlobal, const String& text) {
    using namespace SoundDuckingLocal;
    auto* rule = new CSoundDucking();
    if (!rule) return nullptr;
    const char* t = text.c_str();
    const int32_t length = text.Length();
    // Each field starts two characters after the comma before it (the comma and its blank) and ends at the
    // next comma; a field whose comma is missing keeps the record's initial value.
    int32_t comma = isGlobal ? firstComma : -2;
    float* const numbers[4] = {&rule->level, &rule->attack, &rule->hold, &rule->release};
    for (int field = 0; field < 5; ++field) {
        if (field > 0 && comma < 0) return rule;
        const int32_t begin = comma + 2 < length ? comma + 2 : length;
        const int32_t next = NextComma(t, length, comma + 1);
        // The search starts right after the comma, so in "music,,1" the next comma at 6 lies
        // before the field's start at 7. The end is moved up to 7, which makes the field empty
        // instead of reversed.
        const int32_t end = next < 0 ? length : (next < begin ? begin : next);
        if (field == 0) {
            rule->name = SoundTrimmedField(t, begin, end);
        } else if (field == 1) {
            // The text gives decibels: -6 becomes about 0.5. Anything at or below 0.001, such as
            // -80, becomes full silence, and positive values are cut to 1, so a rule never makes a
            // category louder.
            const float level = std::pow(10.0f, Number(t, begin, end) * 0.05f);
            rule->level = level <= 0.001f ? 0.0f : (level > 1.0f ? 1.0f : level);
        } else {
            *numbers[field - 1] = Number(t, begin, end);
        }
        comma = next;
    }
    // A comma after the release field introduces an optional time limit. A global rule measures it
    // from the category's newest start, an instance's rule as its own countdown.
    if (comma >= 0) {
        const int32_t begin = comma + 2 < length ? comma + 2 : length;
        const float limit = Number(t, begin, length);
        if (isGlobal) {
            rule->maxAfterStart = limit;
        } else {
            rule->duration = limit;
            rule->remaining = limit;
        }
    }
    return rule;
}

// Advances the envelope by one step. The timer counts up in the attack and down in hold and
// release, while factor moves between 1 and level. The step that enters the attack does not
// advance the timer, so ducking begins on the following one.
void CSoundDucking::Update(float dt, bool active) {
    switch (state) {
        case STATE_IDLE:
            if (active) {
                timer = 0.0f;
                factor = 1.0f;
                state = STATE_ATTACK;
            }
            break;
        case STATE_ATTACK:
            if (active) {
                timer += dt;
                // An attack of 0 reaches the level at once, also on a step of 0 (no division by 0).
                if (timer > attack || attack <= 0.0f) {
                    factor = level;
                    timer = attack;
                    state = STATE_DUCKED;
                } else {
                    factor = 1.0f - (1.0f - level) * timer / attack;
                }
            } else {
                // Continuous: the release starts from the factor the attack reached.
                timer = attack != 0.0f ? timer * release / attack : 0.0f;
                // With attack 2, release 4 and level 0.5, stopping at timer 1 gives a release
                // timer of 2; the factor is 0.75 by both formulas, so the volume does not jump.
                state = STATE_RELEASE;
            }
            break;
        case STATE_DUCKED:
            if (!active) {
                factor = level;
                if (hold > 0.0f) {
                    timer = hold;
                    state = STATE_HOLD;
                } else {
                    timer = release;
                    state = STATE_RELEASE;
                }
            }
            break;
        case STATE_HOLD:
            // The factor is still at level during the hold, so a new trigger returns to the ducked
            // state without another attack.
            if (active) {
                timer = hold;
                state = STATE_DUCKED;
            } else {
                timer -= dt;
                if (timer < 0.0f) {
                    timer = release;
                    state = STATE_RELEASE;
                }
            }
            break;
        case STATE_RELEASE:
            if (active) {
                // The reverse conversion: with the same times, a release timer of 2 becomes an
                // attack timer of 1, again at 0.75. A release of 0 would divide by zero, so it
                // goes straight to ducked.
                if (release > 0.0f) {
                    timer = timer * attack / release;
                    state = STATE_ATTACK;
                } else {
                    state = STATE_DUCKED;
                }
            } else {
                timer -= dt;
                // A release of 0 ends here at once, which also keeps the division below from being
                // reached with zero. Otherwise the factor rises as the timer falls: level 0.5,
                // release 2 and timer 0.5 give 0.875.
                if (timer < 0.0f || release <= 0.0f) {
                    timer = 0.0f;
                    factor = 1.0f;
                    state = STATE_IDLE;
                } else {
                    factor = 1.0f - (1.0f - level) * timer / release;
                }
            }
            break;
        default:
            break;
    }
}
