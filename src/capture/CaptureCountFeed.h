#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <mutex>
#include <optional>

// The capture count the window shows: the captures (capture::captureFileCount)
// of the folder named last, by the counter for a phone or by the sync. show()
// and showUnknown() may be called from any thread and cost a lock; the folder
// is counted on a worker thread, one count at a time, and changed() comes on
// the main thread. A count that a newer request overtook is dropped.
class CaptureCountFeed : public QObject {
    Q_OBJECT
public:
    struct Count {
        // Empty when no folder is known.
        QString folder;
        // Nothing when the folder could not be found or listed.
        std::optional<std::size_t> captures;
    };

    static CaptureCountFeed& instance();
    // The window counts this folder.
    static void show(const QString& folder);
    // No folder could be found: the count is unknown.
    static void showUnknown();

    std::optional<Count> latest() const;
    // Back to nothing counted (tests).
    void reset();

Q_SIGNALS:
    void changed();

private:
    struct Request {
        std::optional<QString> folder;
        quint64 generation = 0;
    };

    CaptureCountFeed();
    void post(std::optional<QString> folder);
    void deliver();
    void counted(const Request& request, std::optional<std::size_t> captures);

    mutable std::mutex mutex_;
    std::optional<Count> latest_;
    std::optional<Request> next_;
    quint64 generation_ = 0;
    bool deliveryPending_ = false;
    bool counting_ = false;
};

namespace capture {
// The window's count while the sync runs: the override folder when
// "capFolderPref" is set, else the capture application's folder.
void countForWindow(const QString& applicationFolder);
}  // namespace capture
