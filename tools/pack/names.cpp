// tamrix-pack's entry names: shown so that no name can steer a terminal,
// checked before one becomes a file, folded as the program compares them.
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/pack/pack.h"

namespace pack {
namespace {

// Length of the well-formed UTF-8 sequence at s[i] (1 to 4), or 0 when the
// byte there does not start one.
size_t Utf8Length(const std::string& s, size_t i, uint32_t& code) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t length;
    uint32_t min;
    if (c < 0x80) {
        code = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2, code = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, code = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, code = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    for (size_t k = 1; k < length; k++) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        code = (code << 6) | (d & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// C0 and C1 control characters and DEL: a terminal acts on them.
bool IsControl(uint32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

std::string Hex(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", c);
    return text;
}

} // namespace

// The program matches names ignoring the case of A..Z only; so do we.
std::string Folded(const std::string& name) {
    std::string f = name;
    for (char& c : f)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return f;
}

// A name as it may be shown on a terminal: control characters and bytes
// that are not UTF-8 become \xHH and a backslash \\, so a name can neither
// move the cursor nor retitle the window, and two names never look alike.
std::string Shown(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        uint32_t code = 0;
        size_t length = Utf8Length(name, i, code);
        if (length == 0 || IsControl(code)) {
            size_t bad = length == 0 ? 1 : length;
            for (size_t k = 0; k < bad; k++) out += Hex(static_cast<unsigned char>(name[i + k]));
            i += bad;
        } else if (name[i] == '\\') {
            out += "\\\\";
            i++;
        } else {
            out.append(name, i, length);
            i += length;
        }
    }
    return out;
}

// An entry name that is safe to write as a file inside the target folder:
// one plain UTF-8 name without control characters.
bool SafeFileName(const std::string& name, std::string& why) {
    if (name.empty()) {
        why = "empty name";
        return false;
    }
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
        why = "name contains a path separator";
        return false;
    }
    if (name == "." || name.compare(0, 2, "..") == 0) {
        why = "name is \".\" or starts with \"..\"";
        return false;
    }
    for (size_t i = 0; i < name.size();) {
        uint32_t code = 0;
        size_t length = Utf8Length(name, i, code);
        if (length == 0) {
            why = "name holds the byte " + Hex(static_cast<unsigned char>(name[i])) + ", which is not UTF-8";
            return false;
        }
        if (IsControl(code)) {
            why = "name holds the control character " + Shown(name.substr(i, length));
            return false;
        }
        i += length;
    }
    return true;
}

} // namespace pack
