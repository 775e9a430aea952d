#pragma once
#include <QString>
#include <memory>

class QTemporaryFile;
class QUrl;
class QWebEnginePage;

// A generated HTML page kept in a private temporary file (owner read and write only), in a folder of its
// own that only the user may enter, where no other user can move it (Platform::PrivateFolder). Each write
// makes a new file; the previous one is removed once its replacement is in place, the last one and the
// folder with this object.
class PrivatePage {
public:
    PrivatePage();
    ~PrivatePage();
    PrivatePage(const PrivatePage&) = delete;
    PrivatePage& operator=(const PrivatePage&) = delete;

    // Writes `text` to a new file "<prefix>-XXXXXX.html" in the page's folder and returns its URL; an
    // empty URL when the file could not be made or written whole, and the previous page stays.
    QUrl write(const QString& prefix, const QString& text);
    // The same for a page already in UTF-8.
    QUrl write(const QString& prefix, const QByteArray& utf8);
    // The file of the current page; empty before the first write.
    QString fileName() const;

    // Why the last write made no page: the folder it tried and the reason in words for a message
    // ("permission denied", "no such folder"); both empty after a write that made one.
    struct Failure {
        QString folder;
        QString reason;
    };
    const Failure& failure() const { return failure_; }

    // A generated page needs nothing but itself: it may read no local file and no remote URL.
    static void confine(QWebEnginePage* page);

private:
    QString folder_;  // made with the first page
    std::unique_ptr<QTemporaryFile> file_;
    Failure failure_;
};
