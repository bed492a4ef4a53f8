#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cstring>

// Splits text into lines as it arrives in chunks: a line ends at CR LF, a lone CR or a
// lone LF (LF CR is two breaks); a final break adds no empty line; the first NUL ends
// the text. A line that lies within one chunk is handed on straight from it, so the
// bytes are copied only where a line runs on from one chunk into the next.
class LineSplitter
{
public:
    // onLine(QByteArrayView) gets each line without its break; the view lasts for the
    // call only.
    template <typename OnLine>
    void Feed(QByteArrayView chunk, OnLine &&onLine)
    {
        const char *p = chunk.data();
        const char *const end = p + chunk.size();
        // the next CR, LF and NUL at or after p, each found once per stretch of text
        const char *cr = nullptr;
        const char *lf = nullptr;
        const char *nul = nullptr;
        const auto next = [&p, end](const char *&found, char c) {
            if (!found || found < p) {
                found = static_cast<const char *>(std::memchr(p, c, std::size_t(end - p)));
                if (!found)
                    found = end;
            }
            return found;
        };
        while (p < end && !ended_) {
            if (afterCr_) {
                afterCr_ = false;
                if (*p == '\n') {
                    ++p;
                    continue;
                }
            }
            const char *stop = std::min({next(cr, '\r'), next(lf, '\n'), next(nul, '\0')});
            if (stop == end) {
                pending_.append(p, stop - p);
                break;
            }
            if (*stop == '\0') {
                pending_.append(p, stop - p);
                ended_ = true;
                break;
            }
            afterCr_ = *stop == '\r';
            if (pending_.isEmpty()) {
                onLine(QByteArrayView(p, stop - p));
            } else {
                pending_.append(p, stop - p);
                onLine(QByteArrayView(pending_));
                pending_.clear();
            }
            p = stop + 1;
        }
    }

    // Whether a NUL has ended the text: what follows it is not read.
    [[nodiscard]] bool Ended() const { return ended_; }

    // The text is over: hands on its last line if it had no break after it.
    template <typename OnLine>
    void Finish(OnLine &&onLine)
    {
        if (!pending_.isEmpty())
            onLine(QByteArrayView(pending_));
        pending_.clear();
    }

private:
    QByteArray pending_; // the bytes of a line that runs on into the next chunk
    bool afterCr_ = false;
    bool ended_ = false;
};
