#pragma once
#include <QString>
#include <QStringList>
#include <vector>

// The rows of the start/stop sheet and the server tool's words for starting or stopping a component.
namespace StartStop {

// The server's service row: it runs through sudo and the system's service manager, not the server's tool.
inline const QString kServiceKey = QStringLiteral("FMSERVICE");

struct Row {
    QString key;        // the component's key, as the tool knows it
    QString label;      // objectName of the row's caption label
    QString caption;    // the caption as laid out
    int buttonNumber;   // GT_Btn_Stop<n> / GT_Btn_Start<n>
    int buttonTop;
    int captionTop;
};

// The eight rows from top to bottom: the service first, then the seven components.
const std::vector<Row>& rows();
// The row of a key, or null.
const Row* rowOf(const QString& key);

// "START" or "STOP" of one component with the administrator's name and password.
QStringList componentArguments(const QString& action, const QString& key, const QString& name,
                               const QString& password);

}  // namespace StartStop
