#pragma once
#include <QSize>
#include <Qt>

class QWidget;

// Edge locks for controls placed at fixed design coordinates: when the parent is resized, a control
// keeps its distance to each locked edge of the parent. Locked left and right (or top and bottom), it
// stretches; locked to neither side of an axis, it keeps its position on that axis, like a left lock.
namespace Anchors {

// Locks `control` (already at its design geometry) to `edges` of its parent, whose design size is
// `parentDesignSize`. The geometry is applied at once for the parent's current size and again at every
// resize of the parent.
void lock(QWidget* control, Qt::Edges edges, QSize parentDesignSize);
// The same, taking the parent's current size as its design size.
void lock(QWidget* control, Qt::Edges edges);

constexpr Qt::Edges kAll = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge;
constexpr Qt::Edges kLeftTop = Qt::LeftEdge | Qt::TopEdge;

}  // namespace Anchors
