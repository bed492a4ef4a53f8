// Costs of a large list, each next to a floor: the least the same I/O can cost (a plain
// read of the file's bytes, a plain write of the saved bytes with fdatasync), and beside
// it a reference that does part of the program's work, named for what it does.
//   film_bench [N ...]        measure at 1000, 10000, 100000 and 1000000 entries (or the sizes given)
//   film_bench --write N FILE write a generated list of N entries (N = 0: the empty list)
// Prints a markdown table; medians of repeated runs, since the machine may be shared.

#include "Unit1.h"
#include "collation.h"
#include "cp1251.h"
#include "document.h"
#include "filmlist.h"
#include "linesplitter.h"
#include "listfile.h"
#include "listgen.h"
#include "merge.h"
#include "messages.h"
#include "titlesearch.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Runs the measurements in turns, each round starting with the next one, so that a busy
// moment of a shared machine and the order of the runs hurt them all alike. The medians,
// in the order given.
std::vector<double> Interleaved(int reps, const std::vector<std::function<double()>> &runs)
{
    std::vector<std::vector<double>> times(runs.size());
    for (const auto &run : runs)
        run(); // warm caches and the allocator
    for (int i = 0; i < reps; ++i)
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const std::size_t which = (std::size_t(i) + k) % runs.size();
            times[which].push_back(runs[which]());
        }
    std::vector<double> medians;
    for (const auto &t : times)
        medians.push_back(Median(t));
    return medians;
}

double Repeated(int reps, const std::function<double()> &f)
{
    std::vector<double> t;
    f();
    for (int i = 0; i < reps; ++i)
        t.push_back(f());
    return Median(t);
}

// ---- floors and references ---------------------------------------------------------

constexpr qsizetype kChunk = 1 << 20; // the chunk the program reads and writes in

int OpenOrDie(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0644);
    if (fd < 0)
        qFatal("cannot open %s", qPrintable(path));
    return fd;
}

void WriteOrDie(int fd, QByteArrayView bytes)
{
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, std::size_t(std::min(kChunk, bytes.size() - at)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            qFatal("cannot write");
        at += n;
    }
}

// Reads a file in the program's chunks and hands each chunk on.
template <typename OnChunk>
void ReadInChunks(const QString &path, OnChunk onChunk)
{
    const int fd = OpenOrDie(path, O_RDONLY);
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), std::size_t(kChunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            qFatal("cannot read %s", qPrintable(path));
        if (n == 0)
            break;
        onChunk(QByteArrayView(chunk.constData(), n));
    }
    ::close(fd);
}

// Load floor: the file's bytes read in the program's chunks, nothing decoded or kept.
qint64 PlainRead(const QString &path)
{
    qint64 total = 0;
    ReadInChunks(path, [&total](QByteArrayView bytes) { total += bytes.size(); });
    return total;
}

// Load reference: read in chunks, split with the program's own splitter, each line
// decoded whole into a string of its own with the program's own decoder. No mask, no
// order check, no packing of the lines.
std::vector<QString> ReadDecodeSplit(const QString &path)
{
    std::vector<QString> lines;
    const auto decode = [&lines](QByteArrayView bytes) {
        QString line;
        line.reserve(bytes.size());
        Cp1251::DecodeAppend(bytes, line);
        lines.push_back(std::move(line));
    };
    LineSplitter splitter;
    ReadInChunks(path, [&](QByteArrayView bytes) { splitter.Feed(bytes, decode); });
    splitter.Finish(decode);
    return lines;
}

// Save floor: the bytes the save produces, encoded beforehand, written over a file in
// the program's chunks and made durable with fdatasync.
void PlainWriteSync(QByteArrayView bytes, const QString &path)
{
    const int fd = OpenOrDie(path, O_WRONLY | O_CREAT | O_TRUNC);
    WriteOrDie(fd, bytes);
    if (::fdatasync(fd) != 0)
        qFatal("fdatasync failed");
    ::close(fd);
}

// Save reference: the same bytes to a new file, fdatasync, rename over the old file and
// fsync of the directory: the bare replace, without encoding, attributes or locks.
void PlainReplace(QByteArrayView bytes, const QString &path)
{
    const QString temporary = path + u".new"_s;
    PlainWriteSync(bytes, temporary);
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
        qFatal("rename failed");
    const int dir = OpenOrDie(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY);
    if (::fsync(dir) != 0)
        qFatal("fsync of the directory failed");
    ::close(dir);
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// ---- report --------------------------------------------------------------------------

struct Result {
    int n;
    QString what;
    double ms;
    QString against; // the floor or reference it is measured next to, if any
    std::optional<double> againstMs;
};

QString Time(double ms)
{
    if (ms < 1)
        return QString::number(ms * 1000, 'f', ms < 0.01 ? 2 : 1) + u" µs";
    if (ms < 100)
        return QString::number(ms, 'f', ms < 10 ? 2 : 1) + u" ms";
    return QString::number(ms, 'f', 0) + u" ms";
}

QString LoadAverage()
{
    QFile load(u"/proc/loadavg"_s);
    if (!load.open(QIODevice::ReadOnly))
        return u"?"_s;
    return QString::fromLatin1(load.readAll().split(' ').value(0));
}

QString Machine()
{
    QString cpu;
    QFile info(u"/proc/cpuinfo"_s);
    if (info.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : info.readAll().split('\n'))
            if (line.startsWith("model name")) {
                cpu = QString::fromLatin1(line.mid(line.indexOf(':') + 1)).trimmed();
                break;
            }
    }
    const QString avg = LoadAverage();
    return QStringLiteral("%1, %2 cores, %3, Qt %4, load average %5 at start")
        .arg(cpu)
        .arg(QThread::idealThreadCount())
        .arg(QSysInfo::prettyProductName(), QString::fromLatin1(qVersion()), avg);
}

void Print(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// ---- the window ----------------------------------------------------------------------

// Times the events it delivers to one object: for the status-bar timer, that is the
// whole refresh, measured without touching the window's code.
class TimingApplication : public QApplication
{
public:
    using QApplication::QApplication;

    void Watch(QObject *receiver)
    {
        watched_ = receiver;
        times_.clear();
    }
    [[nodiscard]] const std::vector<double> &Times() const { return times_; }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (receiver != watched_ || event->type() != QEvent::Timer)
            return QApplication::notify(receiver, event);
        const auto start = Clock::now();
        const bool handled = QApplication::notify(receiver, event);
        times_.push_back(MsSince(start));
        return handled;
    }

private:
    QObject *watched_ = nullptr;
    std::vector<double> times_;
};

// Times from a change of the list until the status bar's count has been painted anew.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QLabel *label)
        : QObject(label)
        , label_(label)
    {
        label->installEventFilter(this);
    }

    // Runs change, then the event loop until the label shows another text on screen.
    double Time(const std::function<void()> &change)
    {
        const QString before = label_->text();
        paintedText_ = before;
        const auto start = Clock::now();
        change();
        while (paintedText_ == before) {
            QCoreApplication::processEvents();
            if (MsSince(start) > 2000)
                qFatal("the status bar did not follow a change within 2 s");
        }
        return MsSince(start);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == label_ && event->type() == QEvent::Paint)
            paintedText_ = label_->text();
        return false;
    }

private:
    QLabel *label_;
    QString paintedText_;
};

void Settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// Lists up to this size are also measured in ways that hold the whole file in memory,
// decoded or shuffled: a million films would take gigabytes that way.
constexpr int kMostWhole = 100000;

int Reps(int n)
{
    return n >= 100000 ? 7 : n >= 10000 ? 15 : 31;
}

// A generated list of n films as the program saves it: made in no order, loaded (which
// sorts it) and saved.
bool WriteList(ListGenerator &generator, int n, const QString &path)
{
    const QString made = path + u".made"_s;
    FilmList list;
    const bool loaded = generator.WriteFile(n, made) && LoadFilmList(list, made) == LoadReport();
    QFile::remove(made);
    if (!loaded)
        return false;
    const FileError error = SaveFilmList(list, path);
    if (error.Failed())
        std::fprintf(stderr, "%s\n", qPrintable(Messages::Error(error)));
    return !error.Failed();
}

void MeasureSize(int n, const QString &dir, std::vector<Result> &results)
{
    ListGenerator generator;
    const QString path = dir + QStringLiteral("/list-%1.txt").arg(n);
    if (!WriteList(generator, n, path))
        qFatal("cannot write %s", qPrintable(path));
    FilmList source;
    if (const LoadReport report = LoadFilmList(source, path); report != LoadReport())
        qFatal("%s", qPrintable(Messages::Loaded(path, report)));
    const double megabytes = double(QFile(path).size()) / 1e6;
    Print(QStringLiteral("N = %1: %2 MB file\n").arg(n).arg(megabytes, 0, 'f', 1));

    const int reps = Reps(n);
    const auto load = [](const QString &file) {
        return [file] {
            FilmList list;
            const auto start = Clock::now();
            if (const LoadReport report = LoadFilmList(list, file); report != LoadReport())
                qFatal("%s", qPrintable(Messages::Loaded(file, report)));
            return MsSince(start);
        };
    };
    const auto plainRead = [](const QString &file) {
        return [file] {
            const auto start = Clock::now();
            if (PlainRead(file) <= 0)
                qFatal("nothing read");
            return MsSince(start);
        };
    };
    const auto readDecodeSplit = [](const QString &file) {
        return [file] {
            const auto start = Clock::now();
            const std::vector<QString> lines = ReadDecodeSplit(file);
            return MsSince(start);
        };
    };
    const QString kPlainRead = u"floor: plain read"_s;
    const QString kReadDecodeSplit = u"reference: read, decode, split"_s;
    if (n > kMostWhole) {
        const std::vector<double> t = Interleaved(reps, {load(path), plainRead(path)});
        results.push_back({n, u"LoadFilmList"_s, t[0], kPlainRead, t[1]});
    } else {
        const std::vector<double> t = Interleaved(reps, {load(path), plainRead(path), readDecodeSplit(path)});
        results.push_back({n, u"LoadFilmList"_s, t[0], kPlainRead, t[1]});
        results.push_back({n, u"LoadFilmList"_s, t[0], kReadDecodeSplit, t[2]});
    }

    // Another program changed 100 of the file's lines (edited in place, so that its list
    // holds 100 lines the base lacks and lacks 100 it holds) while the session ticked a
    // film: the merge of the three, next to a load of the file.
    {
        PackedLines theirs = source.Lines();
        for (int k = 0; k < 100 && k < n; ++k)
            theirs.Replace(qsizetype(k) * n / 100,
                           QByteArray("2013.01.01 |  Changed elsewhere " + QByteArray::number(k)));
        FilmList::Sort(theirs);
        PackedLines mine = source.Lines();
        if (n > 0)
            mine.SetChecked(n / 2, !mine.Checked(n / 2));
        const ListBase base = BaseOf(source.Lines());
        const std::vector<double> t = Interleaved(std::min(reps, 7), {[&] {
                                                                          const auto start = Clock::now();
                                                                          const MergeResult merged
                                                                              = Merge(base, mine, true, theirs);
                                                                          if (merged.added != 100)
                                                                              qFatal("the merge lost a line");
                                                                          return MsSince(start);
                                                                      },
                                                                      load(path)});
        results.push_back({n, u"Merge, 100 lines changed elsewhere"_s, t[0], u"LoadFilmList"_s, t[1]});
    }

    // The worst case: a file whose lines are in no order, as from another editor.
    const QString shuffled = dir + QStringLiteral("/shuffled-%1.txt").arg(n);
    if (n <= kMostWhole) {
        QFile in(path);
        QFile out(shuffled);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(shuffled));
        QList<QByteArray> lines = in.readAll().split('\n');
        lines.removeLast(); // after the final break
        std::shuffle(lines.begin() + 1, lines.end(), std::mt19937(11));
        for (const QByteArray &line : lines)
            out.write(line + '\n');
        out.close();
        const std::vector<double> t
            = Interleaved(n >= 100000 ? 3 : reps, {load(shuffled), plainRead(shuffled), readDecodeSplit(shuffled)});
        results.push_back({n, u"LoadFilmList, lines in no order"_s, t[0], kPlainRead, t[1]});
        results.push_back({n, u"LoadFilmList, lines in no order"_s, t[0], kReadDecodeSplit, t[2]});
        QFile::remove(shuffled);
    }

    // The floors write the very bytes the save writes, encoded before the clock starts.
    const QByteArray bytes = FilmListBytes(source);
    if (n <= kMostWhole ? bytes != ReadAll(path) : bytes.size() != QFileInfo(path).size())
        qFatal("the saved file differs from the list's bytes");
    const QString saved = dir + u"/saved.txt"_s;
    const QString floorFile = dir + u"/floor.txt"_s;
    const QString replaced = dir + u"/replaced.txt"_s;
    {
        // a sync of hundreds of megabytes varies most with the other work on the disk; a
        // sync of gigabytes is that work for everyone else, so it is taken fewer times
        const std::vector<double> t
            = Interleaved(n > kMostWhole ? 5 : std::max(reps, 15),
                          {
                              [&] {
                                  const auto start = Clock::now();
                                  if (const FileError error = SaveFilmList(source, saved); error.Failed())
                                      qFatal("%s", qPrintable(Messages::Error(error)));
                                  return MsSince(start);
                              },
                              [&] {
                                  const auto start = Clock::now();
                                  PlainWriteSync(bytes, floorFile);
                                  return MsSince(start);
                              },
                              [&] {
                                  const auto start = Clock::now();
                                  PlainReplace(bytes, replaced);
                                  return MsSince(start);
                              },
                          });
        results.push_back({n, u"SaveFilmList"_s, t[0], u"floor: plain write + fdatasync"_s, t[1]});
        results.push_back({n, u"SaveFilmList"_s, t[0], u"reference: the same + rename + directory fsync"_s, t[2]});
    }
    QFile::remove(saved);
    QFile::remove(floorFile);
    QFile::remove(replaced);

    // The order alone, on the lines in the code page with their spacers as counts, as the
    // list will hold them: every pair of neighbours of the sorted list (mostly decided at the
    // date or the title), and every line against a copy of itself (all levels to the end).
    // Next to a plain byte comparison of the same lines' texts.
    {
        struct Bytes {
            QByteArray head;
            qsizetype spaces;
            QByteArray tail;
        };
        std::vector<Bytes> lines;
        for (qsizetype i = 0; i < source.Lines().size(); ++i) {
            const PackedLine held = source.Lines()[i];
            lines.push_back({held.Head().toByteArray(), held.RunLength(), held.Tail().toByteArray()});
        }
        const std::vector<Bytes> copies = lines;
        const auto line = [](const Bytes &b) { return Collation::Line{b.head, b.spaces, b.tail}; };
        int sink = 0;
        const auto compare = [&](const std::vector<Bytes> &other, std::size_t offset) {
            return [&, offset] {
                const auto start = Clock::now();
                for (std::size_t i = offset; i < lines.size(); ++i)
                    sink += Collation::Compare(line(lines[i - offset]), line(other[i])) < 0;
                return MsSince(start);
            };
        };
        const auto plain = [&](const std::vector<Bytes> &other, std::size_t offset) {
            return [&, offset] {
                const auto start = Clock::now();
                for (std::size_t i = offset; i < lines.size(); ++i) {
                    const Bytes &a = lines[i - offset];
                    const Bytes &b = other[i];
                    const int c = a.head.compare(b.head);
                    sink += (c != 0 ? c : a.tail.compare(b.tail)) < 0;
                }
                return MsSince(start);
            };
        };
        const QString kPlainCompare = u"floor: byte comparison of the texts"_s;
        std::vector<double> t = Interleaved(reps, {compare(lines, 1), plain(lines, 1)});
        results.push_back({n, u"Collation::Compare, each line with the next"_s, t[0], kPlainCompare, t[1]});
        t = Interleaved(reps, {compare(copies, 0), plain(copies, 0)});
        results.push_back({n, u"Collation::Compare, each line with its copy"_s, t[0], kPlainCompare, t[1]});
        if (sink == -1)
            qFatal("never");
    }

    // Add to the model alone: the sorted insert.
    {
        std::vector<double> t;
        for (int i = 0; i < 201; ++i) {
            const QString line = generator.Line();
            const auto start = Clock::now();
            const int row = source.Add(line);
            t.push_back(MsSince(start));
            source.Delete(row);
        }
        results.push_back({n, u"Add (model)"_s, Median(t), {}, {}});
    }

    // find-next with no match: FindTitle's whole pass over the list. A pass of a few
    // milliseconds is repeated often: on a busy machine seven of them vary by half.
    {
        const QString text = ListGenerator::UnknownTitle();
        const double find = Repeated(std::max(reps, 101), [&] {
            const auto start = Clock::now();
            if (FindTitle(source, text, 0) != -1)
                qFatal("the title that is in no list was found");
            return MsSince(start);
        });
        results.push_back({n, u"find-next, no match (FindTitle)"_s, find, {}, {}});
    }

    // The window with the list loaded from the file, as the program starts.
    {
        Document document(path);
        TForm1 form(document);
        form.show();
        while (!form.windowHandle() || !form.windowHandle()->isExposed())
            QCoreApplication::processEvents();
        Settle();
        auto *count = form.findChild<QLabel *>(u"StatusCount"_s);
        if (!count)
            qFatal("no StatusCount label");
        PaintWatch watch(count);
        FilmList &films = form.Films();

        auto *app = static_cast<TimingApplication *>(QCoreApplication::instance());
        auto *timer1 = form.findChild<QTimer *>(u"Timer1"_s);
        if (!timer1)
            qFatal("no Timer1");
        app->Watch(timer1);
        std::vector<double> tick;
        std::mt19937 random(7);
        for (int i = 0; i < 201; ++i) {
            const int row = int(random() % std::uint32_t(films.Count()));
            tick.push_back(watch.Time([&] { films.SetChecked(row, !films.Checked(row)); }));
        }
        const double refresh = Median(app->Times());
        app->Watch(nullptr);
        results.push_back({n, u"Timer1Timer (status-bar refresh)"_s, refresh, {}, {}});
        results.push_back({n, u"mark → status bar painted"_s, Median(tick), {}, {}});

        std::vector<double> add;
        std::vector<double> remove;
        for (int i = 0; i < 101; ++i) {
            const QString line = generator.Line();
            int row = -1;
            add.push_back(watch.Time([&] { row = films.Add(line); }));
            remove.push_back(watch.Time([&] { films.Delete(row); }));
        }
        results.push_back({n, u"Add (window) → status bar painted"_s, Median(add), {}, {}});
        results.push_back({n, u"Delete (window) → status bar painted"_s, Median(remove), {}, {}});
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 4 && qstrcmp(argv[1], "--write") == 0) {
        QCoreApplication app(argc, argv);
        ListGenerator generator;
        return WriteList(generator, QByteArray(argv[2]).toInt(), QString::fromLocal8Bit(argv[3])) ? 0 : 1;
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));

    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toInt());
    if (sizes.empty())
        sizes = {1000, 10000, 100000, 1000000};

    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("no temporary directory");

    Print(u"Machine: "_s + Machine() + u"\n\n"_s);
    std::vector<Result> results;
    for (const int n : sizes)
        MeasureSize(n, dir.path(), results);

    Print(u"\n| N | measurement | median | next to | its median | ratio |\n|---:|---|---:|---|---:|---:|\n"_s);
    for (const Result &r : results) {
        const QString against = r.againstMs ? Time(*r.againstMs) : QString();
        const QString ratio = r.againstMs ? QString::number(r.ms / *r.againstMs, 'f', 2) + u'×' : QString();
        Print(QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |\n")
                  .arg(r.n)
                  .arg(r.what, Time(r.ms), r.against, against, ratio));
    }
    Print(u"\nLoad average at the end: "_s + LoadAverage() + u"\n"_s);

    // Growth from one size to the next: ×10 is linear, ×12.5 is N log N from 10,000 on.
    Print(u"\nGrowth per tenfold N (linear ×10, N log N ×12.5 from 10,000 to 100,000):\n"_s);
    for (const QString &what : {u"LoadFilmList"_s, u"LoadFilmList, lines in no order"_s, u"SaveFilmList"_s,
                                u"find-next, no match (FindTitle)"_s}) {
        const Result *previous = nullptr;
        for (const Result &r : results) {
            if (r.what != what)
                continue;
            if (previous && r.n == previous->n * 10)
                Print(QStringLiteral("- %1 %2 → %3: ×%4\n")
                          .arg(what)
                          .arg(previous->n)
                          .arg(r.n)
                          .arg(r.ms / previous->ms, 0, 'f', 1));
            previous = &r;
        }
    }
    return 0;
}
