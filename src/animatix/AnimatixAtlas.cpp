// CAnimatixAtlas: reading the ".tai" and ".qat" atlas descriptions, and the texture lookup the atlases use.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "animatix/AnimatixObject.h"
#include "core/CrtNumbers.h"
#include "core/FileSystem.h"
#include "core/MemoryManager.h"

namespace AnimatixAtlasLocal {

// Turns the text of an atlas description into named texture rectangles, all on one texture. Load
// splits the text into trimmed lines and runs ScanLine over each with the pattern of its format.
// The fields go into an AtlasLine, the common form of both formats. The first usable line picks
// the texture, whose size must be known before pixel rectangles can become fractions. Finished
// entries are stored under the sprite's bare name, without folder or extension.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits a line into the fields of a scan pattern made of "%s", "%i", "%f", blanks and literal characters.
// Reading stops at the first field that does not match; the count of fields read is returned.
struct ScanField {
    // Only the member that fits the conversion is filled: text for "%s", integer for "%i", number
    // for "%f". The others keep their defaults.
    std::string text;
    long integer = 0;
    float number = 0.0f;
};

// Walks pattern and text together. Each field read is appended and counted, so with an empty
// vector passed in, a result of n means that fields[0] to fields[n - 1] exist. The callers' checks
// on n rely on this.
int ScanLine(const char* p, const char* pattern, std::vector<ScanField>& fields) {
    int count = 0;
    for (const char* f = pattern; *f; ++f) {
        if (IsBlank(*f)) {
            // A blank in the pattern takes any run of blanks, including none, so columns may be
            // padded freely.
            while (IsBlank(*p)) {
                ++p;
            }
            continue;
        }
        if (*f != '%') {
            // Literals must match at once, without skipping blanks first: "5 ,6" fails "%i,%i"
            // after one field.
            if (*p != *f) {
                return count;
            }
            ++p;
            continue;
        }
        ++f;
        while (IsBlank(*p)) {
            ++p;
        }
        ScanField field;
        if (*f == 's') {
            const char* start = p;
            // Text runs up to the next blank or line end, so it swallows punctuation: "atlas.dds,
            // 0" gives "atlas.dds," with its comma.
            while (*p && !IsBlank(*p) && *p != '\n' && *p != '\r') {
                ++p;
            }
            if (p == start) {
                return count;
            }
            field.text.assign(start, size_t(p - start));
        } else if (*f == 'i') {
            const char* start = p;
            bool negative = false;
            if (*p == '+' || *p == '-') {
                negative = *p == '-';
                ++p;
            }
            int base = 10;
            // The prefix chooses the base: "0x1F" reads as 31 and "010" as 8. A lone "0" takes the
            // octal branch and still yields 0, as the zero itself is not skipped.
            if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) {
                base = 16;
                p += 2;
            } else if (p[0] == '0') {
                base = 8;
            }
            long value = 0;
            const char* digits = p;
            for (;; ++p) {
                const char c = *p;
                int d = -1;
                if (c >= '0' && c <= '9') {
                    d = c - '0';
                } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
                    // Setting bit 0x20 folds upper case to lower, so 'F' and 'f' both give 15.
                    d = (c | 0x20) - 'a' + 10;
                }
                if (d < 0 || d >= base) {
                    break;
                }
                if (value < 0x7FFFFFFF) {
                    value = value * base + d;
                }
            }
            if (p == digits) {
                p = start;
                return count;
            }
            field.integer = negative ? -value : value;
        } else if (*f == 'f') {
            double value = 0.0;
            // CrtParseFloat gets p by value and cannot advance it, so the steps below move past
            // the number by hand.
            if (!CrtParseFloat(p, &value)) {
                return count;
            }
            field.number = float(value);
            // Step over what the number took: sign, digits, fraction, exponent.
            if (*p == '+' || *p == '-') {
                ++p;
            }
            while (std::isdigit(static_cast<unsigned char>(*p))) {
                ++p;
            }
            if (*p == '.') {
                ++p;
                while (std::isdigit(static_cast<unsigned char>(*p))) {
                    ++p;
                }
            }
            // An exponent is stepped over only if a digit follows: "2e-5" is taken whole, while
            // "2em" leaves "em" for the rest of the pattern.
            if ((*p == 'e' || *p == 'E') &&
                (std::isdigit(static_cast<unsigned char>(p[1])) ||
                 ((p[1] == '+' || p[1] == '-') && std::isdigit(static_cast<unsigned char>(p[2]))))) {
                p += (p[1] == '+' || p[1] == '-') ? 2 : 1;
                while (std::isdigit(static_cast<unsigned char>(*p))) {
                    ++p;
                }
            }
        } else {
            return count;
        }
        fields.push_back(field);
        ++count;
    }
    return count;
}

// The part after the last "/" or backslash, cut before its last ".".
std::string AtlasBaseName(const std::string& text) {
    std::string s = text;
    const size_t slash = s.find_last_of("/\\");
    // The folder goes first, so that a dot in a folder name is not taken for the extension:
    // "ui.v2/icon" gives "icon", and "ui/icon.big.dds" gives "icon.big".
    if (slash != std::string::npos) {
        s = s.substr(slash + 1);
    }
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos) {
        s = s.substr(0, dot);
    }
    return s;
}

// One parsed line in either format. With sprite false it only names the texture; with pixels true,
// x to h hold the rectangle and u to height are worked out from them later.
struct AtlasLine {
    bool sprite = false;
    std::string spriteName;
    std::string textureName;
    float u = 0.0f, v = 0.0f, width = 0.0f, height = 0.0f;
    // A qat rectangle in pixels, converted once the texture size is known.
    bool pixels = false;
    long x = 0, y = 0, w = 0, h = 0;
};

}  // namespace AnimatixAtlasLocal

void CAnimatixAtlas::Load(const String& atlasName) {
    using namespace AnimatixAtlasLocal;
    // The name is stored before the file is read, so a load that failed is not tried again by a
    // second call with the same name. An empty name does not take this shortcut.
    if (name == atlasName && !name.IsEmpty()) {
        return;
    }
    name = atlasName;
    qat = false;
    if (!g_fileSystem) {
        return;
    }
    const std::string path = std::string(g_fileSystem->GetDataFolder().c_str()) + "\\textures\\" + atlasName.c_str();
    const String text = g_fileSystem->LoadTextFile(String(path.c_str()));
    if (text.IsEmpty()) {
        return;
    }
    texture = nullptr;
    textureName = String();
    const std::string fullName = atlasName.c_str();
    const size_t dot = fullName.rfind('.');
    const std::string kind = dot == std::string::npos ? std::string() : fullName.substr(dot + 1);
    // The comparison is case-sensitive. With any other extension the loop returns at the first
    // line that has content.
    const bool isTai = kind == "tai";
    const bool isQat = kind == "qat";
    float texW = 0.0f;
    float texH = 0.0f;
    std::string firstTexture;
    bool haveTexture = false;

    const std::string all = text.c_str();
    size_t start = 0;
    // The bound includes size(), where substr still gives an empty string; one step further it
    // would throw.
    while (start <= all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        std::string line = all.substr(start, end - start);
        start = end + 1;
        size_t first = 0;
        // Bytes below 33 are blanks and control characters, including the '\r' of Windows line
        // ends. The unsigned cast keeps bytes from 128 up from counting as negative and being
        // trimmed.
        while (first < line.size() && static_cast<unsigned char>(line[first]) < 33) {
            ++first;
        }
        size_t last = line.size();
        while (last > first && static_cast<unsigned char>(line[last - 1]) < 33) {
            --last;
        }
        line = line.substr(first, last - first);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (!isTai && !isQat) {
            return;
        }
        AtlasLine parsed;
        std::vector<ScanField> f;
        if (isTai) {
            // For "a/icon.tga atlas.dds, 0, 2D, 0.25, 0.5, 0, 0.125, 0.25" the fields are: 0 the
            // sprite, 1 the texture with its comma, 2 an integer, 3 "2D,", 4 and 5 the corner, 7
            // and 8 the size. Field 6 is read but not used.
            const int n = ScanLine(line.c_str(), "%s %s%i,%s%f,%f,%f,%f,%f", f);
            if (n < 2 || f[1].text.size() < 2) {
                continue;  // the names miss their pattern
            }
            parsed.sprite = true;
            parsed.spriteName = AtlasBaseName(f[0].text);
            // Drops the last character, the comma that "%s" took along. The size check above
            // guarantees that a name remains.
            parsed.textureName = f[1].text.substr(0, f[1].text.size() - 1);
            if (n > 4) parsed.u = f[4].number;
            if (n > 5) parsed.v = f[5].number;
            if (n > 7) parsed.width = f[7].number;
            if (n > 8) parsed.height = f[8].number;
        } else {
            const int n = ScanLine(line.c_str(), "%s %i %s %i %i %i %i %s", f);
            if (n < 3) {
                continue;
            }
            if (f[2].text == "Texture") {
                // Gets the same "_" prefix as the names on sprite lines, because the two are
                // compared with each other below.
                parsed.textureName = "_" + f[0].text;
            } else {
                if (n < 8) {
                    continue;  // a sprite line needs its rectangle and its texture name
                }
                parsed.sprite = true;
                parsed.spriteName = AtlasBaseName(f[0].text);
                parsed.textureName = "_" + f[7].text;
                parsed.pixels = true;
                parsed.x = f[3].integer;
                parsed.y = f[4].integer;
                parsed.w = f[5].integer;
                parsed.h = f[6].integer;
            }
        }
        // The first usable line fixes the texture for the whole atlas. A later line with another
        // texture name ends the reading, but entries stored before it stay.
        if (!haveTexture) {
            firstTexture = parsed.textureName;
            textureName = String(AtlasBaseName(parsed.textureName).c_str());
            texture = GetAnimatixTexture(textureName);
            if (!texture) {
                return;
            }
            haveTexture = true;
            texW = float(texture->width);
            texH = float(texture->height);
        } else if (parsed.textureName != firstTexture) {
            return;
        }
        if (!parsed.sprite) {
            continue;
        }
        if (parsed.pixels) {
            qat = true;
            // A texture without a pixel size converts nothing.
            if (texW > 0.0f) {
                // The rectangle runs from the centre of its first pixel to the centre of its last.
                // With x = 10, w = 32 and a 256 pixel texture, u is 10.5 / 256 and width 31 / 256,
                // so the right edge lies at 41.5 / 256.
                parsed.u = (float(parsed.x) + 0.5f) / texW;
                parsed.width = float(parsed.w - 1) / texW;
            }
            if (texH > 0.0f) {
                parsed.v = (float(parsed.y) + 0.5f) / texH;
                parsed.height = float(parsed.h - 1) / texH;
            }
        }
        CAtlasEntry entry;
        entry.u = parsed.u;
        entry.v = parsed.v;
        // A zero extent becomes one pixel. That covers a qat sprite with w = 1, whose width above
        // came out as (1 - 1) / texW = 0.
        entry.width = parsed.width == 0.0f && texW > 0.0f ? 1.0f / texW : parsed.width;
        entry.height = parsed.height == 0.0f && texH > 0.0f ? 1.0f / texH : parsed.height;
        entry.pixelWidth = entry.width * texW;
        entry.pixelHeight = entry.height * texH;
        entries.Set(String(parsed.spriteName.c_str()), entry);
    }
}
