/*
 * Keeps controls at fixed distances from chosen edges of their parent as the parent resizes. Each
 * lock call records the control's current geometry and the parent's design size in a Lock, hands
 * it to the parent's single Keeper, and places the control at once. The Keeper filters the
 * parent's events, is found through a map keyed by parent, and reapplies all its locks at each
 * Resize. place works from the design margins alone, so many resizes in a row never build up
 * rounding drift.
 */
#include "ui/Anchors.h"

#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace Anchors {

namespace {

struct Lock {
    QPointer<QWidget> control;
    Qt::Edges edges;
    QRect design;  // geometry at the parent's design size
    QSize parentDesign;
};

// Margins come from the design sizes. Example: design parent 400 wide, control at x 10 and width
// 100, right margin 290. Locked left and right in a 600 parent gives width 600-10-290 = 300;
// locked right only gives left 600-290-100 = 210.
QRect place(const Lock& l, QSize parent) {
    QRect r = l.design;
    const int right = l.parentDesign.width() - (l.design.x() + l.design.width());
    const int bottom = l.parentDesign.height() - (l.design.y() + l.design.height());
    if ((l.edges & Qt::LeftEdge) && (l.edges & Qt::RightEdge))
        r.setWidth(parent.width() - l.design.x() - right);
    else if (l.edges & Qt::RightEdge)
        r.moveLeft(parent.width() - right - l.design.width());
    if ((l.edges & Qt::TopEdge) && (l.edges & Qt::BottomEdge))
        r.setHeight(parent.height() - l.design.y() - bottom);
    else if (l.edges & Qt::BottomEdge)
        r.moveTop(parent.height() - bottom - l.design.height());
    // A parent smaller than both margins would give a negative size: 250-10-290 = -50 becomes 0.
    if (r.width() < 0) r.setWidth(0);
    if (r.height() < 0) r.setHeight(0);
    return r;
}

// One filter per parent applies the locks of all its children at each resize.
class Keeper;
QHash<QWidget*, Keeper*>& keepers() {
    static QHash<QWidget*, Keeper*> map;
    return map;
}

class Keeper : public QObject {
public:
    // As a child of the parent, the Keeper is destroyed with it.
    explicit Keeper(QWidget* parent) : QObject(parent), parent_(parent) {
        parent->installEventFilter(this);
        keepers().insert(parent, this);
    }
    // Dropping the map entry keeps keeperFor from returning a destroyed Keeper.
    ~Keeper() override { keepers().remove(parent_); }
    // Locking a control again replaces its earlier lock, so only the latest edges apply.
    void add(const Lock& l) {
        for (Lock& existing : locks_)
            if (existing.control == l.control) {
                existing = l;
                return;
            }
        locks_.append(l);
    }
    void apply(QWidget* parent) {
        for (const Lock& l : locks_)
            if (l.control) l.control->setGeometry(place(l, parent->size()));
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) apply(static_cast<QWidget*>(watched));
        // Returning false lets the parent handle its own resize as usual.
        return false;
    }

private:
    QWidget* parent_;
    QList<Lock> locks_;
};

Keeper* keeperFor(QWidget* parent) {
    if (Keeper* k = keepers().value(parent)) return k;
    return new Keeper(parent);
}

}  // namespace

void lock(QWidget* control, Qt::Edges edges, QSize parentDesignSize) {
    QWidget* parent = control->parentWidget();
    if (!parent) return;
    // The control's current geometry becomes its design geometry, so it must already sit at design
    // coordinates.
    const Lock l{control, edges, control->geometry(), parentDesignSize};
    keeperFor(parent)->add(l);
    control->setGeometry(place(l, parent->size()));
}

void lock(QWidget* control, Qt::Edges edges) {
    if (QWidget* parent = control->parentWidget()) lock(control, edges, parent->size());
}

}  // namespace Anchors
