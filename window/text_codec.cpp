/*
 * Converts between UTF-16 and a run's bytes, opening a fresh ICU converter for each call. The two
 * directions treat bad input differently: encoding stops and throws, while decoding keeps ICU's
 * default of substituting. Both write into a buffer sized for the worst case and then cut it to
 * the length ICU reports.
 */
#include "window/text_codec.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <string>

namespace br {
namespace {

// Lets unique_ptr close the converter on every way out, including the throws.
struct CloseConverter {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

Converter OpenConverter(Charset charset) {
    UErrorCode status = U_ZERO_ERROR;
    // UTF-16 and "auto" take their texts as UTF-8, the engine converts them per file.
    const std::string name(charset.IsEightBit() ? charset.Name() : "UTF-8");
    Converter converter(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status)) {
        throw Failure(std::string("Cannot open character set: ") + u_errorName(status));
    }
    return converter;
}

}  // namespace

std::string EncodeText(const QString& text, Charset charset) {
    const Converter converter = OpenConverter(charset);
    UErrorCode status = U_ZERO_ERROR;
    // A new converter substitutes what it cannot encode; with this callback it reports an error
    // instead, which the check after the conversion turns into Failure.
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    const auto length = static_cast<int32_t>(text.size());
    // ICU's macro gives (length + 10) times the largest character size: 4 units at up to 3 bytes
    // each reserve 42 bytes.
    std::string bytes(static_cast<std::size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(
                          length, ucnv_getMaxCharSize(converter.get()))),
                      '\0');
    const int32_t written =
        ucnv_fromUChars(converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                        reinterpret_cast<const UChar*>(text.utf16()), length, &status);
    if (U_FAILURE(status)) {
        throw Failure("Cannot encode text " + text.toStdString());
    }
    bytes.resize(static_cast<std::size_t>(written));
    return bytes;
}

QString DecodeText(std::string_view bytes, Charset charset) {
    const Converter converter = OpenConverter(charset);
    UErrorCode status = U_ZERO_ERROR;
    const auto length = static_cast<int32_t>(bytes.size());
    // No character set here gives more UTF-16 units than it takes bytes.
    QString text(length, Qt::Uninitialized);
    // A result that fills the buffer exactly, as ASCII text does, leaves no room for a terminating
    // zero. ICU reports that as a warning, which U_FAILURE does not count.
    const int32_t written = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(text.data()),
                                          length, bytes.data(), length, &status);
    if (U_FAILURE(status)) {
        return {};
    }
    text.truncate(written);
    return text;
}

}  // namespace br
