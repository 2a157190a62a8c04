// The music: a four-channel "M.K." module built from a readable score.
// Samples are synthesised here (pulse, triangle and saw waves, a kick, a
// noise snare and hi-hat); the score gives phrases of rows, patterns made of
// phrases per channel, and the order list.
#include <cmath>
#include <cstdint>
#include <map>
#include <set>

#include "tools/assetgen/common.h"

namespace assetgen {
namespace {

// Each pattern is 64 rows of four channels.
constexpr int kRows = 64;
constexpr int kChannels = 4;
// Playing a sample at note c-2 (period 428) runs it at about 8287 bytes per
// second on a PAL machine; everything below is synthesised for that rate.
constexpr double kRate = 7093789.2 / (428 * 2);

// Periods of octaves 1 to 3 without finetune, c to b.
const int kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
                          302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// One row of one channel. Note -1 is written as period 0. WriteMod splits the sample number across
// two bytes; effect is one hex digit and param two, as Token parses them.
struct Cell {
    int note = -1;  // 0..35 into kPeriods, or -1
    int sample = 0; // 1..31, 0 = none
    int effect = 0;
    int param = 0;
};

// data is signed 8-bit and kept to an even length, because the header counts lengths in 2-byte
// words.
struct Sample {
    std::string name;
    std::vector<int8_t> data;
    int volume = 64;
    bool loop = false;
};

// A fixed-seed generator so that every build makes the same noise.
struct Noise {
    // The xorshift state never leaves zero once it is zero; both seeds used are non-zero.
    uint32_t state;
    explicit Noise(uint32_t seed) : state(seed) {}
    double Next() { // -1..1
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Only the low 16 bits are used: 0 gives -1 and 65535 gives 1.
        return static_cast<double>(state & 0xFFFF) / 32767.5 - 1.0;
    }
};

// Rounds and clamps to -127..127, so -128 never appears.
int8_t Clip(double v) {
    long r = std::lround(v);
    return static_cast<int8_t>(r > 127 ? 127 : r < -127 ? -127 : r);
}

// Looped waveforms repeat one cycle up to 128 bytes; a longer loop costs
// nothing and keeps players that dislike tiny loops happy.
std::vector<int8_t> Repeat(const std::vector<int8_t>& cycle) {
    // Whole cycles are appended until at least 128 bytes exist. A 24-byte cycle becomes 144 bytes
    // (six copies); a 128-byte cycle is kept once.
    std::vector<int8_t> out;
    while (out.size() < 128) out.insert(out.end(), cycle.begin(), cycle.end());
    return out;
}

// w is the split line: "sample", the name, the kind, the kind's arguments, "vol", the volume. For
// "sample lead pulse 25 32 vol 48", w has 7 words, so args is 2.
Sample MakeSample(const std::string& file, int line, const std::vector<std::string>& w) {
    // sample NAME KIND [ARGS] vol V
    if (w.size() < 5 || w[w.size() - 2] != "vol")
        throw SourceError(file, line, "expected: sample NAME KIND [ARGS] vol VOLUME");
    Sample s;
    s.name = w[1];
    s.volume = ParseInt(file, line, w.back(), 0, 64, "volume");
    const std::string& kind = w[2];
    const size_t args = w.size() - 5;
    auto arg = [&](size_t i, int lo, int hi, const char* what) { return ParseInt(file, line, w[3 + i], lo, hi, what); };
    std::vector<int8_t> cycle;
    if (kind == "pulse") {
        if (args != 2) throw SourceError(file, line, "pulse takes WIDTH-PERCENT CYCLE-LENGTH");
        int width = arg(0, 1, 99, "pulse width"), len = arg(1, 4, 128, "cycle length");
        // max(1, ...) keeps at least one high sample. Example: width 25 and length 32 give high 8
        // and mean (800 - 2400) / 32 = -50. The high part becomes 150, clipped to 127, and the low
        // part becomes -50.
        int high = std::max(1, len * width / 100);
        // Centre the wave on zero: a narrow pulse would otherwise carry a
        // large constant offset that only costs headroom in the mix.
        double mean = (100.0 * high - 100.0 * (len - high)) / len;
        for (int i = 0; i < len; ++i) cycle.push_back(Clip((i < high ? 100 : -100) - mean));
    } else if (kind == "triangle") {
        if (args != 1) throw SourceError(file, line, "triangle takes CYCLE-LENGTH");
        int len = arg(0, 4, 128, "cycle length");
        for (int i = 0; i < len; ++i) {
            double p = static_cast<double>(i) / len;
            // Rises from -120 at p=0 to 120 at p=0.5, then falls back. With a length of 32, i=8
            // gives p=0.25 and a value of 0.
            cycle.push_back(Clip(120 * (p < 0.5 ? 4 * p - 1 : 3 - 4 * p)));
        }
    } else if (kind == "saw") {
        if (args != 1) throw SourceError(file, line, "saw takes CYCLE-LENGTH");
        int len = arg(0, 4, 128, "cycle length");
        // Runs from -110 at i=0 to 110 at i=len-1. The minimum length of 4 keeps the divisor
        // non-zero.
        for (int i = 0; i < len; ++i) cycle.push_back(Clip(-110 + 220.0 * i / (len - 1)));
    } else if (kind == "kick" || kind == "snare" || kind == "hat") {
        if (args != 0) throw SourceError(file, line, kind + " takes no arguments");
        // Non-looping samples start with a silent word: the classic players
        // keep repeating the first word once a one-shot sample has ended.
        s.data = {0, 0};
        Noise noise(kind == "snare" ? 0x1234567u : 0x7654321u);
        if (kind == "kick") {
            double phase = 0;
            for (int i = 0; i < 1700; ++i) {
                double t = i / kRate;
                // The pitch sweeps from 178 Hz down towards 48 Hz with a 25 ms time constant.
                // Accumulating phase, rather than computing it from t, keeps the sweep continuous.
                // The 1.2 gain lets the first peaks clip at ±127 while the 90 ms envelope decays.
                phase += 2 * M_PI * (48 + 130 * std::exp(-t / 0.025)) / kRate;
                s.data.push_back(Clip(127 * std::exp(-t / 0.09) * std::sin(phase) * 1.2));
            }
        } else if (kind == "snare") {
            // 1500 samples last about 0.18 s at kRate (about 8287 per second): decaying noise plus
            // a 185 Hz tone that dies away faster.
            for (int i = 0; i < 1500; ++i) {
                double t = i / kRate;
                double v =
                    100 * std::exp(-t / 0.055) * noise.Next() + 60 * std::exp(-t / 0.03) * std::sin(2 * M_PI * 185 * t);
                s.data.push_back(Clip(v));
            }
        } else {
            double last = 0;
            for (int i = 0; i < 700; ++i) {
                double t = i / kRate;
                double n = noise.Next();
                // a first difference tilts the noise towards the top end
                s.data.push_back(Clip(90 * std::exp(-t / 0.02) * (n - last)));
                last = n;
            }
        }
        // Pads the one-shot to an even length, since the header stores lengths in words.
        if (s.data.size() % 2) s.data.push_back(0);
        return s;
    } else {
        throw SourceError(file, line, "unknown sample kind \"" + kind + "\"");
    }
    s.data = Repeat(cycle);
    // An odd total gets the cycle's first value, which is what the loop plays next anyway.
    if (s.data.size() % 2) s.data.push_back(s.data[0]);
    // WriteMod turns this into a loop from the start over the whole data.
    s.loop = true;
    return s;
}

// Checks only the shape (letter a to g, '-' or '#', digit), so longer tokens also pass; Token
// separately requires exactly three characters.
bool IsNote(const std::string& t) {
    return t.size() >= 3 && t[0] >= 'a' && t[0] <= 'g' && (t[1] == '-' || t[1] == '#') && t[2] >= '0' && t[2] <= '9';
}

// sampleIndex is 1-based, matching the module's sample numbers, while patternIndex is 0-based into
// patterns.
struct Score {
    std::string title;
    std::vector<Sample> samples;
    std::map<std::string, int> sampleIndex; // name -> 1..31
    std::map<std::string, std::string> defines;
    std::map<std::string, std::vector<Cell>> phrases;
    std::map<std::string, int> patternIndex;
    // Cells are stored row by row: row r, channel ch sits at r * kChannels + ch, the order the
    // file uses.
    std::vector<std::vector<Cell>> patterns; // kRows * kChannels cells each
    std::vector<int> order;
};

class Parser {
  public:
    // Only references are kept, so file and score must outlive the Parser.
    Parser(const std::string& file, Score& score) : file_(file), s_(score) {}

    // One token of a phrase, already free of repeats and macros, into rows.
    void Token(int line, const std::string& tok, std::vector<Cell>& rows, int& current, int& lastEffect,
               int& lastParam) {
        // current is the sample carried from note to note in a phrase; lastEffect and lastParam
        // remember the last explicit effect for "~". A token is ".", "~", "=", or
        // [note[:sample]][/fxx].
        Cell c;
        std::string t = tok;
        if (t == ".") {
            rows.push_back(c);
            return;
        }
        if (t == "~") {
            if (lastEffect < 0) throw SourceError(file_, line, "\"~\" repeats an effect, but none came before");
            c.effect = lastEffect;
            c.param = lastParam;
            rows.push_back(c);
            return;
        }
        // "=" becomes effect c with param 00.
        if (t == "=") t = "/c00"; // a cut: volume to zero
        std::string fx;
        size_t slash = t.find('/');
        if (slash != std::string::npos) {
            fx = t.substr(slash + 1);
            t = t.substr(0, slash);
            if (fx.size() != 3 || fx.find_first_not_of("0123456789abcdef") != std::string::npos)
                throw SourceError(file_, line, "effect \"" + fx + "\" must be three lower-case hex digits");
            // For example, "/a04" gives effect 10 and param 4.
            c.effect = std::stoi(fx.substr(0, 1), nullptr, 16);
            c.param = std::stoi(fx.substr(1), nullptr, 16);
            lastEffect = c.effect;
            lastParam = c.param;
        }
        // An empty t means an effect-only token such as "/c00": the note stays -1 and the sample
        // stays 0.
        if (!t.empty()) {
            std::string sample;
            size_t colon = t.find(':');
            if (colon != std::string::npos) {
                sample = t.substr(colon + 1);
                t = t.substr(0, colon);
            }
            if (!IsNote(t) || t.size() != 3)
                throw SourceError(file_, line, "\"" + tok + "\" is not a note, rest or effect");
            static const char* names = "c-c#d-d#e-f-f#g-g#a-a#b-";
            int semitone = -1;
            // Only one two-character name can match. Worked example: "f#2" gives semitone 6 and
            // octave 2, so note 18, which is period 302. A name like "e#1" matches nothing and is
            // refused below.
            for (int i = 0; i < 12; ++i)
                if (t.compare(0, 2, names + 2 * i, 2) == 0) semitone = i;
            int octave = t[2] - '0';
            if (semitone < 0) throw SourceError(file_, line, "\"" + t + "\" is not a note name");
            if (octave < 1 || octave > 3)
                throw SourceError(file_, line, "note \"" + t + "\" is outside octaves 1 to 3");
            c.note = (octave - 1) * 12 + semitone;
            // A sample named here stays current for the later notes of the phrase.
            if (!sample.empty()) {
                auto it = s_.sampleIndex.find(sample);
                if (it == s_.sampleIndex.end()) throw SourceError(file_, line, "no sample named \"" + sample + "\"");
                current = it->second;
            }
            if (current == 0)
                throw SourceError(file_, line, "note \"" + t + "\" has no sample (write note:sample or @sample)");
            c.sample = current;
        }
        rows.push_back(c);
    }

    // A phrase body: tokens with "*N" repeats, "[ ... ]*N" groups and defines.
    std::vector<Cell> Phrase(const std::vector<std::pair<int, std::string>>& tokens) {
        std::vector<Cell> rows;
        // Each phrase starts with no current sample and no remembered effect, so every phrase
        // needs its own "@name" or "note:name".
        int current = 0, lastEffect = -1, lastParam = 0;
        std::vector<std::pair<size_t, int>> groups; // start row, line
        for (const auto& [line, raw] : tokens) {
            std::string tok = raw;
            int repeat = 1;
            // rfind splits at the last '*', and star > 0 means a token that starts with '*' is not
            // a repeat. "c-2*4" gives four rows and "]*3" repeats a group.
            size_t star = tok.rfind('*');
            if (star != std::string::npos && star > 0) {
                repeat = ParseInt(file_, line, tok.substr(star + 1), 1, 64, "repeat count");
                tok = tok.substr(0, star);
            }
            if (tok == "[") {
                if (repeat != 1) throw SourceError(file_, line, "\"[\" takes no repeat count");
                groups.push_back({rows.size(), line});
                continue;
            }
            if (tok == "]") {
                if (groups.empty()) throw SourceError(file_, line, "\"]\" without \"[\"");
                // The group's rows already exist once; its body is appended repeat - 1 more times.
                // For example, "[ . c-2:x ]*3" gives six rows. Each "]" closes the innermost open
                // "[", so groups nest.
                std::vector<Cell> body(rows.begin() + groups.back().first, rows.end());
                groups.pop_back();
                for (int i = 1; i < repeat; ++i) rows.insert(rows.end(), body.begin(), body.end());
                continue;
            }
            if (tok[0] == '@') {
                auto it = s_.sampleIndex.find(tok.substr(1));
                if (it == s_.sampleIndex.end())
                    throw SourceError(file_, line, "no sample named \"" + tok.substr(1) + "\"");
                current = it->second;
                continue;
            }
            // A define is replaced once, not recursively, and the result goes straight to Token,
            // so it cannot stand for "[", "]" or "@name".
            auto def = s_.defines.find(tok);
            if (def != s_.defines.end()) tok = def->second;
            for (int i = 0; i < repeat; ++i) Token(line, tok, rows, current, lastEffect, lastParam);
            // The limit is kRows * 8 = 512 rows per phrase.
            if (rows.size() > kRows * 8) throw SourceError(file_, line, "phrase is longer than any pattern could hold");
        }
        if (!groups.empty()) throw SourceError(file_, groups.back().second, "\"[\" is never closed");
        return rows;
    }

    // "N: phrase phrase+T phrase-T ..." for one channel of a pattern.
    std::vector<Cell> Channel(int line, const std::vector<std::string>& words) {
        std::vector<Cell> rows;
        for (size_t i = 1; i < words.size(); ++i) {
            std::string name = words[i];
            int transpose = 0;
            // The first '+' or '-' splits the phrase name from its transposition. "bass+12" raises
            // every note by 12 semitones (one octave); Run refuses phrase names that contain these
            // signs.
            size_t sign = name.find_first_of("+-");
            if (sign != std::string::npos) {
                std::string amount = name.substr(sign + 1);
                transpose = ParseInt(file_, line, amount, 0, 35, "transposition");
                if (name[sign] == '-') transpose = -transpose;
                name = name.substr(0, sign);
            }
            auto it = s_.phrases.find(name);
            if (it == s_.phrases.end()) throw SourceError(file_, line, "no phrase named \"" + name + "\"");
            // The cell is copied, so the stored phrase is left unchanged. Rests and effect-only
            // cells ignore the transposition.
            for (Cell c : it->second) {
                if (c.note >= 0) {
                    c.note += transpose;
                    if (c.note < 0 || c.note > 35)
                        throw SourceError(file_, line, "\"" + words[i] + "\" moves a note outside octaves 1 to 3");
                }
                rows.push_back(c);
            }
        }
        // The phrases must add up to exactly 64 rows, for example four phrases of 16 rows each.
        if (rows.size() != kRows)
            throw SourceError(file_, line,
                              "channel has " + std::to_string(rows.size()) + " rows, a pattern has " +
                                  std::to_string(kRows));
        return rows;
    }

    void Run() {
        std::vector<SourceLine> lines = ReadSource(file_, false);
        for (size_t i = 0; i < lines.size(); ++i) {
            SourceLine& l = lines[i];
            // Comments are removed before any parsing, so ';' ends a line wherever it appears,
            // even inside a title.
            size_t semi = l.text.find(';'); // '#' is a sharp here, so ';' comments
            if (semi != std::string::npos) l.text.erase(semi);
        }
        size_t i = 0;
        // body advances the shared index i past the block's "end", so the main loop carries on
        // after it. The returned lines keep their numbers for error messages.
        auto body = [&](int start) {
            // the lines up to "end"
            std::vector<SourceLine> out;
            for (++i; i < lines.size(); ++i) {
                std::vector<std::string> w = SplitWords(lines[i].text);
                if (w.empty()) continue;
                if (w.size() == 1 && w[0] == "end") return out;
                out.push_back(lines[i]);
            }
            throw SourceError(file_, start, "no \"end\" for this block");
        };
        for (; i < lines.size(); ++i) {
            const SourceLine& l = lines[i];
            std::vector<std::string> w = SplitWords(l.text);
            if (w.empty()) continue;
            const std::string& k = w[0];
            if (k == "title") {
                size_t at = l.text.find("title") + 5;
                // The title is taken from the raw text after the keyword, so inner spaces survive.
                // A bare "title" gives an empty one.
                s_.title = at < l.text.size() ? l.text.substr(l.text.find_first_not_of(" \t", at)) : "";
                if (s_.title.size() > 20) throw SourceError(file_, l.number, "title is over 20 characters");
            } else if (k == "sample") {
                if (w.size() < 2) throw SourceError(file_, l.number, "sample needs a name");
                if (s_.sampleIndex.count(w[1]))
                    throw SourceError(file_, l.number, "sample \"" + w[1] + "\" defined twice");
                // The header has 31 sample slots, numbered in the order the samples are defined.
                if (s_.samples.size() == 31) throw SourceError(file_, l.number, "more than 31 samples");
                if (w[1].size() > 22) throw SourceError(file_, l.number, "sample name is over 22 characters");
                s_.samples.push_back(MakeSample(file_, l.number, w));
                // The index is stored after push_back, which makes it 1-based.
                s_.sampleIndex[w[1]] = static_cast<int>(s_.samples.size());
            } else if (k == "define") {
                if (w.size() != 3) throw SourceError(file_, l.number, "expected: define NAME TOKEN");
                // A define name may contain only letters, so it can never look like a note token.
                if (IsNote(w[1]) || w[1].find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
                    throw SourceError(file_, l.number, "define name must be letters and not a note");
                s_.defines[w[1]] = w[2];
            } else if (k == "phrase") {
                if (w.size() != 2) throw SourceError(file_, l.number, "expected: phrase NAME");
                if (w[1].find_first_of("+-") != std::string::npos)
                    throw SourceError(file_, l.number, "phrase names cannot hold '+' or '-'");
                if (s_.phrases.count(w[1])) throw SourceError(file_, l.number, "phrase \"" + w[1] + "\" defined twice");
                std::vector<std::pair<int, std::string>> tokens;
                for (const SourceLine& b : body(l.number))
                    for (const std::string& t : SplitWords(b.text)) tokens.push_back({b.number, t});
                // A phrase is parsed as soon as its block ends, so it can use only samples and
                // defines that appear earlier in the file.
                s_.phrases[w[1]] = Phrase(tokens);
            } else if (k == "pattern") {
                if (w.size() != 2) throw SourceError(file_, l.number, "expected: pattern NAME");
                if (s_.patternIndex.count(w[1]))
                    throw SourceError(file_, l.number, "pattern \"" + w[1] + "\" defined twice");
                if (s_.patterns.size() == 64) throw SourceError(file_, l.number, "more than 64 patterns");
                // Channels that are not given stay all rests.
                std::vector<Cell> cells(kRows * kChannels);
                std::set<int> seen;
                for (const SourceLine& b : body(l.number)) {
                    std::vector<std::string> cw = SplitWords(b.text);
                    // cw is never empty here, because body skips blank lines.
                    if (cw[0].size() != 2 || cw[0][1] != ':' || cw[0][0] < '1' || cw[0][0] > '4')
                        throw SourceError(file_, b.number, "a pattern line starts with the channel, 1: to 4:");
                    int ch = cw[0][0] - '1';
                    if (!seen.insert(ch).second) throw SourceError(file_, b.number, "channel given twice");
                    std::vector<Cell> rows = Channel(b.number, cw);
                    for (int r = 0; r < kRows; ++r) cells[r * kChannels + ch] = rows[r];
                }
                s_.patternIndex[w[1]] = static_cast<int>(s_.patterns.size());
                s_.patterns.push_back(cells);
            } else if (k == "order") {
                for (size_t j = 1; j < w.size(); ++j) {
                    auto it = s_.patternIndex.find(w[j]);
                    if (it == s_.patternIndex.end())
                        throw SourceError(file_, l.number, "no pattern named \"" + w[j] + "\"");
                    // The header's order table has 128 positions. Several order lines append to
                    // it, and a pattern may appear more than once.
                    if (s_.order.size() == 128) throw SourceError(file_, l.number, "order list is over 128");
                    s_.order.push_back(it->second);
                }
            } else {
                throw SourceError(file_, l.number, "unknown keyword \"" + k + "\"");
            }
        }
        // There is no line to name here, so this error carries only the file name.
        if (s_.order.empty()) throw std::runtime_error(file_ + ": no order list");
    }

  private:
    const std::string& file_;
    Score& s_;
};

// Pads with zeros to size and cuts longer text; Run keeps titles within 20 characters and sample
// names within 22.
void PutName(std::vector<uint8_t>& b, const std::string& name, size_t size) {
    for (size_t i = 0; i < size; ++i) b.push_back(i < name.size() ? name[i] : 0);
}

// The format stores 16-bit values high byte first.
void Put16be(std::vector<uint8_t>& b, int v) {
    b.push_back((v >> 8) & 0xFF);
    b.push_back(v & 0xFF);
}

// Layout: a 20-byte title, 31 sample headers of 30 bytes, the song length, a restart byte, a
// 128-entry order table and "M.K." (1084 bytes in all), then 1024-byte patterns, then the sample
// data.
std::vector<uint8_t> WriteMod(const Score& s) {
    std::vector<uint8_t> b;
    PutName(b, s.title, 20);
    for (int i = 0; i < 31; ++i) {
        if (i < static_cast<int>(s.samples.size())) {
            const Sample& sm = s.samples[i];
            PutName(b, sm.name, 22);
            Put16be(b, static_cast<int>(sm.data.size() / 2));
            b.push_back(0); // finetune
            b.push_back(static_cast<uint8_t>(sm.volume));
            Put16be(b, 0);
            // Loop start is 0. A waveform loops over its whole data; a one-shot gets a loop length
            // of one word, which is its silent first word.
            Put16be(b, sm.loop ? static_cast<int>(sm.data.size() / 2) : 1);
        } else {
            PutName(b, "", 22);
            Put16be(b, 0);
            b.push_back(0);
            b.push_back(0);
            Put16be(b, 0);
            Put16be(b, 1);
        }
    }
    b.push_back(static_cast<uint8_t>(s.order.size()));
    b.push_back(0); // start again from the first position
    for (int i = 0; i < 128; ++i) b.push_back(i < static_cast<int>(s.order.size()) ? s.order[i] : 0);
    for (char c : std::string("M.K.")) b.push_back(c);
    int stored = 0;
    // Only patterns up to the highest one in the order list are stored. A defined pattern numbered
    // above that is left out, while one below it is kept.
    for (int o : s.order) stored = std::max(stored, o + 1);
    for (int p = 0; p < stored; ++p)
        for (const Cell& c : s.patterns[p]) {
            int period = c.note >= 0 ? kPeriods[c.note] : 0;
            // Each cell takes 4 bytes. Example: note 12 (period 428 = 0x1AC), sample 3, effect c,
            // param 0x20 gives the bytes 01 AC 3C 20.
            b.push_back(static_cast<uint8_t>((c.sample & 0xF0) | (period >> 8)));
            b.push_back(period & 0xFF);
            b.push_back(static_cast<uint8_t>(((c.sample & 0x0F) << 4) | c.effect));
            b.push_back(static_cast<uint8_t>(c.param));
        }
    // Sample data follows in the same order as the headers, so each length in a header covers the
    // next block of bytes.
    for (const Sample& sm : s.samples)
        for (int8_t v : sm.data) b.push_back(static_cast<uint8_t>(v));
    return b;
}

} // namespace

// argv[0] is the score and argv[1] the output. file is kept in a local because Parser holds a
// reference to it.
int RunModule(int argc, char** argv) {
    if (argc != 2) throw UsageError("module needs SCORE OUT.mod");
    Score score;
    std::string file = argv[0];
    Parser(file, score).Run();
    WriteFile(argv[1], WriteMod(score));
    return 0;
}

} // namespace assetgen
