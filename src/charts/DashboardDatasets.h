#pragma once
#include <QString>

// The datasets member of each dashboard chart's configuration: its series, their colours and order.
// The order fixed here is the order of the values of every point the statistics feed pushes.
namespace Dashboard {

// Guide values typed on the statistics page; an empty text means no guide line.
struct GuideTexts {
    QString clients;
    QString network;
    QString calls;
};

// The literal for a chart key ("Clients", "Network", "Calls", "Disk", "Processeur", "Cache", "Memory");
// empty for any other key. Colours are read from the palette at each call.
QString datasetsLiteral(const QString& key, const GuideTexts& guides);

}  // namespace Dashboard
