#pragma once
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

namespace Platform {

// One running console per user and per data folder. A later launch asks the running one to show
// itself and then leaves; tests with their own XDG_DATA_HOME never meet each other.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& appName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first one (it then listens for later launches); false when another
    // instance runs, which has been asked to show itself.
    bool claim();
    // The name shared by the instances of one user and one data folder.
    QString key() const { return key_; }

signals:
    // A later launch asked this instance to show itself.
    void showRequested();

private:
    void onNewConnection();

    QString key_;
    QString dir_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace Platform
