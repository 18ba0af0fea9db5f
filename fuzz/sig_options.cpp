// SPDX-License-Identifier: Apache-2.0
// WXR_SIG1 option texts: the parser (which installs nothing) against a model
// of the rules. The words must be the text's runs of non-blank bytes, in
// order and numbered from 1; a word is an option exactly when it equals one,
// letter case aside; and the switches must be those the option words set, the
// last of -dumpon and -dumpoff winning.
#include "sig/internal.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Word {
    int32_t number;
    std::string text;
    bool known;
};

void collect(void *argument, int32_t number, std::string_view word, bool known) {
    static_cast<std::vector<Word> *>(argument)->push_back({number, std::string(word), known});
}

bool blank(unsigned char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f' || c == 0;
}

std::string lower(std::string_view s) {
    std::string l(s);
    for (char &c : l)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);

    WXRSG_options_t got{};
    std::vector<Word> words;
    WXRSG_ParseOptions(text, &got, collect, &words);

    WXRSG_options_t want{};
    std::vector<Word> expected;
    size_t i = 0;
    while (i < text.size()) {
        if (blank(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && !blank(static_cast<unsigned char>(text[j])))
            ++j;
        const std::string word = text.substr(i, j - i);
        const std::string l = lower(word);
        bool known = true;
        if (l == "-dumpon")
            want.dump_off = 0;
        else if (l == "-dumpoff")
            want.dump_off = 1;
        else if (l == "-syncoff")
            want.sync_off = 1;
        else if (l == "-asyncoff")
            want.async_off = 1;
        else if (l == "-trace")
            want.trace = 1;
        else if (l == "-flightoff")
            want.flight_off = 1;
        else
            known = false;
        expected.push_back({static_cast<int32_t>(expected.size() + 1), word, known});
        i = j;
    }

    if (words.size() != expected.size()) std::abort();
    for (size_t k = 0; k < words.size(); ++k)
        if (words[k].number != expected[k].number || words[k].text != expected[k].text ||
            words[k].known != expected[k].known)
            std::abort();
    if (got.sync_off != want.sync_off || got.async_off != want.async_off ||
        got.dump_off != want.dump_off || got.trace != want.trace ||
        got.flight_off != want.flight_off)
        std::abort();
    return 0;
}
