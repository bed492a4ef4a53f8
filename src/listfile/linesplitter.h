#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cstring>
#include <utility>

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
        Breaks breaks;
        while (p < end && !ended_) {
            if (std::exchange(afterCr_, false) && *p == '\n') {
                ++p;
                continue;
            }
            const char *stop = breaks.Next(p, end);
            if (stop == end || *stop == '\0') {
                pending_.append(p, stop - p);
                ended_ = stop != end;
                break;
            }
            afterCr_ = *stop == '\r';
            HandOn(QByteArrayView(p, stop - p), onLine);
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
    // The next CR, LF or NUL at or after a place in one chunk: each of the three is looked
    // for once per stretch of text, not once per line.
    class Breaks
    {
    public:
        const char *Next(const char *p, const char *end)
        {
            return std::min({Find(cr_, '\r', p, end), Find(lf_, '\n', p, end), Find(nul_, '\0', p, end)});
        }

    private:
        static const char *Find(const char *&found, char c, const char *p, const char *end)
        {
            if (!found || found < p) {
                found = static_cast<const char *>(std::memchr(p, c, std::size_t(end - p)));
                if (!found)
                    found = end;
            }
            return found;
        }

        const char *cr_ = nullptr;
        const char *lf_ = nullptr;
        const char *nul_ = nullptr;
    };

    // A line's bytes up to its break: straight from the chunk, or after what an earlier
    // chunk left of it.
    template <typename OnLine>
    void HandOn(QByteArrayView piece, OnLine &onLine)
    {
        if (pending_.isEmpty()) {
            onLine(piece);
            return;
        }
        pending_.append(piece);
        onLine(QByteArrayView(pending_));
        pending_.clear();
    }

    QByteArray pending_; // the bytes of a line that runs on into the next chunk
    bool afterCr_ = false;
    bool ended_ = false;
};
