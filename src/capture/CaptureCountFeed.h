#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <mutex>
#include <optional>

// The capture count the window shows: the newest one counted anywhere, by the
// counter for a phone or for the window while the sync runs. publish() may be
// called from any thread and costs a lock; changed() comes on the main thread,
// once however many counts were published meanwhile.
class CaptureCountFeed : public QObject {
    Q_OBJECT
public:
    struct Count {
        QString folder;
        std::size_t captures = 0;
    };

    static CaptureCountFeed& instance();
    static void publish(const QString& folder, std::size_t captures);

    std::optional<Count> latest() const;
    // Back to nothing counted (tests).
    void reset();

Q_SIGNALS:
    void changed();

private:
    CaptureCountFeed();
    void deliver();

    mutable std::mutex mutex_;
    std::optional<Count> latest_;
    bool deliveryPending_ = false;
};

namespace capture {
// Counts what a phone would be told now, on a worker thread, and publishes it:
// the override folder when "capFolderPref" is set, else the capture
// application's folder, as the counter counts them. A count still under way
// (a slow volume) makes this call do nothing.
void countForWindow(const QString& applicationFolder);
}  // namespace capture
