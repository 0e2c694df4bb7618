/*
 * Applies ICU's character data to names and other text: folding case, trimming, judging what may
 * be stored or used as a name, and building the keys on which look-alike names collide. The checks
 * walk code points from DecodeUtf8; the keys and the folding go through ICU's UTF-16 strings and
 * come back as UTF-8. The normalizer and the spoof checker are fetched on first use and shared by
 * later calls. When an ICU step fails, the key functions fall back to a less processed form of the
 * name and report no error.
 */
#include "text/unicode.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <memory>
#include <vector>

namespace pendrix::text {
namespace {

// ICU owns the instance, so nothing here deletes it. A failure is kept as null and not tried again
// while the process runs; Spoof() does the same.
const icu::Normalizer2* NfkcCasefold() {
    static const icu::Normalizer2* n = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* got = icu::Normalizer2::getNFKCCasefoldInstance(status);
        return U_SUCCESS(status) ? got : nullptr;
    }();
    return n;
}

// Opened once; checking (and skeletons) may then run on many threads at once.
const USpoofChecker* Spoof() {
    static const USpoofChecker* checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* c = uspoof_open(&status);
        return U_SUCCESS(status) ? c : nullptr;
    }();
    return checker;
}

std::string ToUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Stops at the first invalid sequence and returns what came before it, so callers must look at
// *valid before they use the result.
std::u32string CodePoints(std::string_view s, bool* valid) {
    std::u32string out;
    *valid = true;
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        std::size_t n = DecodeUtf8(s, i, &cp);
        if (n == 0) {
            *valid = false;
            return out;
        }
        out += cp;
        i += n;
    }
    return out;
}

bool IsStorable(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_UNASSIGNED:  // also the non-characters
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_PRIVATE_USE_CHAR:
        case U_SURROGATE:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return false;
        default:
            return true;
    }
}

// Characters that draw nothing, or a blank, without being a space.
bool IsInvisible(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
           c == 0x2800 /* Braille blank */ || c == 0x3164 || c == 0xFFA0 || c == 0x115F ||
           c == 0x1160 /* Hangul fillers */;
}

}  // namespace

std::string FoldCase(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t run = 0;  // start of the valid run not yet folded
    // Folds the valid bytes from run up to end. Invalid bytes are kept out because fromUTF8 would
    // replace them with U+FFFD and make different texts equal. For "A\xFFB" it folds "A", the loop
    // copies 0xFF and sets run to 2, and the last flush folds "B".
    auto flush = [&](std::size_t end) {
        if (end > run) {
            icu::UnicodeString u = icu::UnicodeString::fromUTF8(
                icu::StringPiece(utf8.data() + run, static_cast<int32_t>(end - run)));
            out += ToUtf8(u.foldCase(U_FOLD_CASE_DEFAULT));
        }
    };
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        std::size_t n = DecodeUtf8(utf8, i, &cp);
        if (n == 0) {
            flush(i);
            out += utf8[i];
            run = ++i;
        } else {
            i += n;
        }
    }
    flush(utf8.size());
    return out;
}

bool IsWhiteSpace(char32_t cp) {
    // This follows the White_Space property, which includes the no-break space; ICU's
    // u_isWhitespace leaves that one out.
    return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0;
}

std::string_view TrimWhiteSpace(std::string_view utf8) {
    auto space = IsWhiteSpace;
    std::size_t from = 0;
    while (from < utf8.size()) {
        char32_t cp;
        std::size_t n = DecodeUtf8(utf8, from, &cp);
        if (n == 0 || !space(cp)) break;
        from += n;
    }
    std::size_t to = utf8.size();
    while (to > from) {
        // The last code point starts at the last byte that is not a continuation byte.
        std::size_t start = to - 1;
        while (start > from && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80)
            --start;
        char32_t cp;
        std::size_t n = DecodeUtf8(utf8, start, &cp);
        // The decoded length must reach exactly to the end of what is left. For C2 A0 80 the
        // decode uses two of three bytes, so trimming stops and the stray byte stays.
        if (n != to - start || !space(cp)) break;
        to = start;
    }
    return utf8.substr(from, to - from);
}

bool IsPrintableText(std::string_view text) {
    bool valid;
    std::u32string cps = CodePoints(text, &valid);
    if (!valid) return false;
    // Tabs and line feeds are control characters, so text of several lines is refused; an empty
    // text passes.
    for (char32_t c : cps) {
        if (!IsStorable(c)) return false;
    }
    return true;
}

bool IsAcceptableName(std::string_view name) {
    bool valid;
    std::u32string cps = CodePoints(name, &valid);
    // The limit counts code points, not bytes. The empty case must be ruled out before front() and
    // back() are called.
    if (!valid || cps.empty() || cps.size() > kMaxNameChars) return false;
    if (cps.front() == U' ' || cps.back() == U' ') return false;
    bool letterOrDigit = false;
    bool base = false;  // the last character can carry a mark
    int marks = 0;
    char32_t previous = 0;
    for (char32_t c : cps) {
        // Must come before the category tests: a variation selector is a mark and a Hangul filler
        // is a letter, so both could pass below.
        if (!IsStorable(c) || IsInvisible(c)) return false;
        const auto cat = U_GET_GC_MASK(static_cast<UChar32>(c));
        if (c == U' ') {
            if (previous == U' ') return false;
            base = false;
        } else if (cat & U_GC_Z_MASK) {
            return false;  // other spaces look like a space and are not one
        } else if (cat & U_GC_M_MASK) {
            // Marks are counted per base: an e with three acute accents reaches 3, over the limit
            // of 2. A space clears base, so a mark cannot follow it.
            if (!base || ++marks > kMaxMarksPerBase) return false;
        } else if (cat & (U_GC_L_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK)) {
            // The number mask covers more than decimal digits: a name of "½" alone passes.
            letterOrDigit |= (cat & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
            base = true;
            marks = 0;
        } else {
            return false;
        }
        previous = c;
    }
    return letterOrDigit;
}

namespace {

// The skeleton, NFC-composed so that keys compare as stored text does; `fallback` when ICU
// cannot make it.
std::string Skeleton(const icu::UnicodeString& u, std::string_view fallback) {
    const USpoofChecker* spoof = Spoof();
    const icu::Normalizer2* nfc = nullptr;
    UErrorCode status = U_ZERO_ERROR;
    nfc = icu::Normalizer2::getNFCInstance(status);
    // Every failure in this function gives back the fallback unchanged, never a half-made
    // skeleton.
    if (!spoof || !nfc || U_FAILURE(status)) return std::string(fallback);
    icu::UnicodeString skeleton;
    uspoof_getSkeletonUnicodeString(spoof, 0, u, skeleton, &status);
    if (U_FAILURE(status)) return std::string(fallback);
    icu::UnicodeString composed = nfc->normalize(skeleton, status);
    return U_SUCCESS(status) ? ToUtf8(composed) : std::string(fallback);
}

}  // namespace

NameKeys LookAlikeKeys(std::string_view name) {
    NameKeys keys;
    keys.folded = NameKey(name);
    if (!IsValidUtf8(name)) {
        // NameKey also returns invalid UTF-8 as it stands, so all three keys are the raw bytes.
        keys.typed = keys.capitals = std::string(name);
        return keys;
    }
    icu::UnicodeString typed = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    keys.typed = Skeleton(typed, name);
    // Not folded first: compatibility forms can lose the look of a capital (the lunate
    // sigma Ϲ, which reads as C, folds to σ).
    icu::UnicodeString capitals = typed;
    // The root locale keeps the keys independent of the machine's settings; Turkish rules would
    // turn i into İ.
    capitals.toUpper(icu::Locale::getRoot());
    keys.capitals = Skeleton(capitals, keys.typed);
    return keys;
}

std::string NameKey(std::string_view name) {
    const icu::Normalizer2* fold = NfkcCasefold();
    const USpoofChecker* spoof = Spoof();
    if (!fold || !spoof || !IsValidUtf8(name)) return std::string(name);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString folded =
        fold->normalize(icu::UnicodeString::fromUTF8(
                            icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))),
                        status);
    if (U_FAILURE(status)) return std::string(name);
    icu::UnicodeString skeleton;
    // The skeleton maps m to rn, so "Smith" and "Srnith" both arrive at "srnith".
    uspoof_getSkeletonUnicodeString(spoof, 0, folded, skeleton, &status);
    if (U_FAILURE(status)) return ToUtf8(folded);
    // Skeletons come out decomposed. The second pass composes the accents again and folds capitals
    // that the mapping brought in.
    icu::UnicodeString key = fold->normalize(skeleton, status);
    return U_SUCCESS(status) ? ToUtf8(key) : ToUtf8(folded);
}

}  // namespace pendrix::text
