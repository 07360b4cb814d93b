// Hostile bitmap files, read the way a picture control reads them: every input
// gives a picture or one of the two failures that a file's bytes can give.
// With FUZZ_PIXEL_DIGESTS set, each input also prints a digest of itself and
// of the picture's pixels, so that runs under different allocator fill bytes
// can show whether any pixel came from memory nobody wrote.
#include "Bitmap.h"
#include "Failure.h"

#include <QCryptographicHash>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const bool printDigests = qEnvironmentVariableIsSet("FUZZ_PIXEL_DIGESTS");

bool isFileFailure(const platform::Failure &failure)
{
    const char *text = failure.what();
    return (failure.kind() == "StreamReadError" && std::strcmp(text, "Stream read error") == 0)
           || (failure.kind() == "InvalidBitmap" && std::strcmp(text, "Bitmap image is not valid") == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QCryptographicHash outcome(QCryptographicHash::Sha1);
    try {
        const QImage image = platform::bitmapFromBytes(input);
        if (image.isNull() != (size == 0))
            std::abort();
        if (qint64(image.width()) * image.height() > qint64(1) << 22)
            std::abort(); // larger than any picture the loader lets through
        // The picture control keeps it as 32-bit ARGB.
        if (image.convertToFormat(QImage::Format_ARGB32).size() != image.size())
            std::abort();
        // Every byte as loaded, the rows' padding too: colour indices beyond the
        // colour table would all turn black once converted.
        if (printDigests)
            outcome.addData(QByteArrayView(image.constBits(), image.sizeInBytes()));
    } catch (const platform::Failure &failure) {
        if (!isFileFailure(failure))
            std::abort();
        outcome.addData(QByteArrayView(failure.what()));
    }
    if (printDigests)
        std::printf("%s %s\n", QCryptographicHash::hash(input, QCryptographicHash::Sha1).toHex().constData(),
                    outcome.result().toHex().constData());
    return 0;
}
