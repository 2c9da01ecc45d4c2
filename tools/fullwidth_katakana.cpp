#include "tools/fullwidth_katakana.h"

#include "tools/form_encoding.h"

namespace {

// U+FF61..U+FF9F in order (Unicode's decomposition of each); the last two,
// the sound marks, are handled apart.
constexpr char32_t kFullwidth[] = {
    U'。', U'「', U'」', U'、', U'・', U'ヲ', U'ァ', U'ィ', U'ゥ', U'ェ', U'ォ', U'ャ', U'ュ',
    U'ョ', U'ッ', U'ー', U'ア', U'イ', U'ウ', U'エ', U'オ', U'カ', U'キ', U'ク', U'ケ', U'コ',
    U'サ', U'シ', U'ス', U'セ', U'ソ', U'タ', U'チ', U'ツ', U'テ', U'ト', U'ナ', U'ニ', U'ヌ',
    U'ネ', U'ノ', U'ハ', U'ヒ', U'フ', U'ヘ', U'ホ', U'マ', U'ミ', U'ム', U'メ', U'モ', U'ヤ',
    U'ユ', U'ヨ', U'ラ', U'リ', U'ル', U'レ', U'ロ', U'ワ', U'ン'};
static_assert(sizeof kFullwidth / sizeof kFullwidth[0] == 0xFF9E - 0xFF61);

constexpr char32_t kHalfwidthVoiced = 0xFF9E;
constexpr char32_t kHalfwidthSemiVoiced = 0xFF9F;

// The composed kana of `kana` with the voiced mark, or 0 when Unicode has none.
char32_t voiced(char32_t kana) {
    // カ..チ in steps of two, then ッ shifts ツ テ ト by one.
    if ((kana >= U'カ' && kana <= U'チ' && (kana - U'カ') % 2 == 0) || kana == U'ツ' ||
        kana == U'テ' || kana == U'ト' ||
        (kana >= U'ハ' && kana <= U'ホ' && (kana - U'ハ') % 3 == 0)) {
        return kana + 1;
    }
    if (kana == U'ウ') return U'ヴ';
    if (kana == U'ワ') return U'ヷ';
    if (kana == U'ヲ') return U'ヺ';
    return 0;
}

char32_t semiVoiced(char32_t kana) {
    return kana >= U'ハ' && kana <= U'ホ' && (kana - U'ハ') % 3 == 0 ? kana + 2 : 0;
}

}  // namespace

std::vector<char32_t> toFullwidthKatakana(const std::vector<char32_t>& text) {
    std::vector<char32_t> out;
    bool lastWasHalfwidth = false;
    for (const char32_t c : text) {
        if (c == kHalfwidthVoiced || c == kHalfwidthSemiVoiced) {
            // The form page normalises runs of half-width katakana, so a
            // mark joins only a kana of its own run.
            const char32_t joined = !lastWasHalfwidth       ? 0
                                    : c == kHalfwidthVoiced ? voiced(out.back())
                                                            : semiVoiced(out.back());
            if (joined != 0) {
                out.back() = joined;
            } else {
                out.push_back(c == kHalfwidthVoiced ? U'゛' : U'゜');
            }
            lastWasHalfwidth = true;
        } else if (isHalfwidthKatakana(c)) {
            out.push_back(kFullwidth[c - 0xFF61]);
            lastWasHalfwidth = true;
        } else {
            out.push_back(c);
            lastWasHalfwidth = false;
        }
    }
    return out;
}
