/*
 * Turns the text of an input script into a list of steps, refusing the whole script at its first
 * bad line. parse first guards the size and NUL bytes. It then splits each line into words with
 * splitWords, skips lines without words, and hands the rest to parseStep. parseStep fills one Step
 * according to its verb and checks the arguments with the number parsers. load reads a file in
 * blocks, stops once past the size limit and leaves the size error to parse; on any error the
 * steps are left empty.
 */
#include "app/InputScript.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using Step = InputScript::Step;

// A script of a few hundred lines is plenty; anything far larger is not a script.
constexpr size_t kMaxScriptBytes = 1 << 20;
// A day of frames: longer waits are typing mistakes.
constexpr double kMaxSeconds = 86400;

// Splits a line into words; a quoted word keeps its spaces. False with the reason.
bool splitWords(const std::string& line, std::vector<std::string>* words, std::vector<bool>* quoted,
                std::string* reason)
{
    // Walks the line by index. Blanks separate words and a '#' outside quotes ends the line. The
    // parallel `quoted` flags let callers refuse quoted verbs and keywords.
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // A '#' outside quotes starts a comment, so nothing after it is read.
        if (c == '#')
            break;
        if (c == '"') {
            std::string word;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // A backslash escapes only a quote or a backslash: "a\"b" gives the word a"b. Any
                // other following character, or the end of the line, is an error.
                if (d == '\\') {
                    if (i >= line.size() || (line[i] != '"' && line[i] != '\\')) {
                        *reason = "only \\\" and \\\\ may follow a backslash";
                        return false;
                    }
                    word.push_back(line[i++]);
                    continue;
                }
                word.push_back(d);
            }
            if (!closed) {
                *reason = "a quoted text is not closed";
                return false;
            }
            words->push_back(word);
            quoted->push_back(true);
            continue;
        }
        // An unquoted word ends at a blank or '#', so x#y reads as x with the rest a comment. A
        // quote inside the word is refused rather than joined to it.
        std::string word;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') {
            if (line[i] == '"') {
                *reason = "a quote inside a word";
                return false;
            }
            word.push_back(line[i++]);
        }
        words->push_back(word);
        quoted->push_back(false);
    }
    return true;
}

bool parseNumber(const std::string& text, double* out)
{
    if (text.empty() || text.size() > 32)
        return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // Refuses values out of range (errno), any trailing text (end must reach the string's end) and
    // non-finite results.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value))
        return false;
    // No hexadecimal, infinities or exponents: design points and seconds are plain numbers.
    if (text.find_first_not_of("0123456789.-+") != std::string::npos)
        return false;
    *out = value;
    return true;
}

bool parseSeconds(const std::string& text, double* out)
{
    // Seconds must be above 0 and at most a day: "0" and "90000" fail, while "0.5" passes.
    return parseNumber(text, out) && *out > 0 && *out <= kMaxSeconds;
}

bool parseWhole(const std::string& text, long max, long* out)
{
    // At most nine digits with no sign, so strtol cannot overflow a long; the result is then
    // checked against max.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = std::strtol(text.c_str(), nullptr, 10);
    return *out <= max;
}

bool parseTag(const std::string& text, int* out)
{
    // A leading '-' is stripped and put back afterwards, because parseWhole takes digits only:
    // "-12" gives -12. The bound of 1000000000 keeps the value within an int.
    const bool negative = !text.empty() && text[0] == '-';
    long value = 0;
    if (!parseWhole(negative ? text.substr(1) : text, 1000000000L, &value))
        return false;
    *out = static_cast<int>(negative ? -value : value);
    return true;
}

// One line's step; false with the reason.
bool parseStep(const std::vector<std::string>& w, const std::vector<bool>& quoted, Step* step, std::string* reason)
{
    // Each verb sets `kind` before checking its arguments, so a refused step may be left half
    // filled; parse discards it.
    const std::string& verb = w[0];
    const size_t n = w.size();
    // A class name is unquoted letters, digits, '_' and ':', so a namespaced name such as a::B
    // passes.
    auto plainClass = [&](size_t i) {
        return !quoted[i] && w[i].find_first_not_of(
                                 "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:") == std::string::npos;
    };
    // An optional limit in seconds at index i.
    auto optionalSeconds = [&](size_t i) {
        if (n == i)
            return true;
        if (n == i + 1 && parseSeconds(w[i], &step->seconds))
            return true;
        *reason = "the limit must be a number of seconds above 0";
        return false;
    };

    if (verb == "tap") {
        // Keywords after the verb must be unquoted, so tap "item" 3 is read as coordinates and
        // refused.
        if (n >= 2 && w[1] == "item" && !quoted[1]) {
            step->kind = Step::Kind::TapItem;
            // Three words, or five with "in" as the fourth, as in tap item 7 in a::Menu.
            if (n != 3 && !(n == 5 && w[3] == "in")) {
                *reason = "write: tap item TAG [in CLASS]";
                return false;
            }
            if (!parseTag(w[2], &step->tag)) {
                *reason = "the tag must be a whole number, not '" + w[2] + "'";
                return false;
            }
            if (n == 5) {
                if (!plainClass(4)) {
                    *reason = "'" + w[4] + "' is not a class name";
                    return false;
                }
                step->name = w[4];
            }
            return true;
        }
        if (n >= 2 && w[1] == "node" && !quoted[1]) {
            step->kind = Step::Kind::TapNode;
            if (n != 3 || !plainClass(2)) {
                *reason = "write: tap node CLASS";
                return false;
            }
            step->name = w[2];
            return true;
        }
        step->kind = Step::Kind::Tap;
        double x = 0, y = 0;
        // Coordinates beyond 100000 design points in either direction are refused before they are
        // narrowed to float.
        if (n != 3 || !parseNumber(w[1], &x) || !parseNumber(w[2], &y) || std::fabs(x) > 1e5 || std::fabs(y) > 1e5) {
            *reason = "write: tap X Y (design points), tap item TAG or tap node CLASS";
            return false;
        }
        step->x = static_cast<float>(x);
        step->y = static_cast<float>(y);
        return true;
    }
    if (verb == "key") {
        if (n == 2 && w[1] == "back")
            step->kind = Step::Kind::KeyBack;
        else if (n == 2 && w[1] == "return")
            step->kind = Step::Kind::KeyReturn;
        else {
            *reason = "write: key back or key return";
            return false;
        }
        return true;
    }
    if (verb == "dismiss") {
        step->kind = Step::Kind::Dismiss;
        if (n != 2 || !plainClass(1)) {
            *reason = "write: dismiss CLASS";
            return false;
        }
        step->name = w[1];
        return true;
    }
    if (verb == "text" || verb == "echo") {
        step->kind = verb == "text" ? Step::Kind::Text : Step::Kind::Echo;
        // An empty quoted text ("") is still a word, so it is refused here; a single unquoted word
        // is accepted as the text.
        if (n != 2 || w[1].empty()) {
            *reason = "write: " + verb + " \"TEXT\" (one text, not empty)";
            return false;
        }
        step->text = w[1];
        return true;
    }
    if (verb == "wait") {
        // Every wait needs its kind and a subject. frames then wants exactly three words; the
        // other kinds allow a fourth word for the limit.
        if (n < 3) {
            *reason = "write: wait node|gone|label|log|frames ...";
            return false;
        }
        const std::string& what = w[1];
        if (what == "node" || what == "gone") {
            step->kind = what == "node" ? Step::Kind::WaitNode : Step::Kind::WaitGone;
            if (!plainClass(2)) {
                *reason = "'" + w[2] + "' is not a class name";
                return false;
            }
            step->name = w[2];
            return optionalSeconds(3);
        }
        if (what == "label" || what == "log") {
            step->kind = what == "label" ? Step::Kind::WaitLabel : Step::Kind::WaitLog;
            if (w[2].empty()) {
                *reason = "the text to wait for is empty";
                return false;
            }
            step->text = w[2];
            return optionalSeconds(3);
        }
        if (what == "frames") {
            step->kind = Step::Kind::WaitFrames;
            // The count runs from 1 to 100000000; zero is refused by the explicit check.
            if (n != 3 || !parseWhole(w[2], 100000000L, &step->frames) || step->frames == 0) {
                *reason = "write: wait frames N (N above 0)";
                return false;
            }
            return true;
        }
        *reason = "unknown wait '" + what + "'";
        return false;
    }
    if (verb == "timeout") {
        step->kind = Step::Kind::Timeout;
        if (n != 2 || !parseSeconds(w[1], &step->seconds)) {
            *reason = "write: timeout SECONDS (above 0)";
            return false;
        }
        return true;
    }
    if (verb == "autoplay") {
        step->kind = Step::Kind::Autoplay;
        // Any word count other than two leaves mode empty, which falls through to the error.
        const std::string mode = n == 2 ? w[1] : std::string();
        if (mode == "on")
            step->autoplay = Step::Autoplay::On;
        else if (mode == "off")
            step->autoplay = Step::Autoplay::Off;
        else if (mode == "host")
            step->autoplay = Step::Autoplay::Host;
        else if (mode == "guest")
            step->autoplay = Step::Autoplay::Guest;
        else {
            *reason = "write: autoplay on, off, host or guest";
            return false;
        }
        return true;
    }
    if (verb == "window") {
        step->kind = Step::Kind::Window;
        if (n != 2 || (w[1] != "hide" && w[1] != "show")) {
            *reason = "write: window hide|show";
            return false;
        }
        step->hide = w[1] == "hide";
        return true;
    }
    if (verb == "quit") {
        step->kind = Step::Kind::Quit;
        if (n != 1) {
            *reason = "quit takes nothing";
            return false;
        }
        return true;
    }
    *reason = "unknown step '" + verb + "'";
    return false;
}

} // namespace

bool InputScript::parse(const std::string& text, std::vector<Step>* steps, std::string* error)
{
    steps->clear();
    // Checked before splitting so that an oversized text is refused whole; load relies on this for
    // a file it stopped reading early.
    if (text.size() > kMaxScriptBytes) {
        *error = "the script is larger than 1 MiB";
        return false;
    }
    // A NUL byte is refused as an error of the whole script, with no line number.
    if (text.find('\0') != std::string::npos) {
        *error = "the script holds a NUL byte";
        return false;
    }
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Line numbers count every line, blank and comment lines included, so errors point at the
        // file's own lines.
        ++number;
        std::vector<std::string> words;
        std::vector<bool> quoted;
        std::string reason;
        if (!splitWords(line, &words, &quoted, &reason)) {
            *error = "line " + std::to_string(number) + ": " + reason;
            steps->clear();
            return false;
        }
        if (words.empty())
            continue;
        Step step;
        step.line = number;
        // The source is the line without its leading blanks or its trailing blanks and carriage
        // return. Since words is not empty, some character other than a blank exists, so first is
        // valid.
        const size_t first = line.find_first_not_of(" \t");
        step.source = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
        // A quoted first word is never a verb, so it is refused before parseStep is called.
        if (quoted[0] || !parseStep(words, quoted, &step, &reason)) {
            *error = "line " + std::to_string(number) + ": " + (quoted[0] ? "a step starts with a word" : reason);
            steps->clear();
            return false;
        }
        steps->push_back(std::move(step));
    }
    return true;
}

bool InputScript::load(const std::string& path, std::vector<Step>* steps, std::string* error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot read the input script " + path;
        return false;
    }
    std::string text;
    char buffer[4096];
    // read fails on a short last block, but gcount still holds its bytes, so the loop keeps them.
    // Reading stops at most one block past 1 MiB, which is enough for parse to refuse the size.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(file.gcount()));
        if (text.size() > kMaxScriptBytes)
            break;
    }
    std::string reason;
    if (!parse(text, steps, &reason)) {
        *error = path + ": " + reason;
        return false;
    }
    return true;
}
