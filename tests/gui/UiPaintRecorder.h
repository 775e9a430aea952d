/*
 * The device reports fixed metrics (96 dpi, pixel ratio 1) and hands out its one mutable
 * RecordingEngine. A QPainter on it pushes pen, brush and transform changes through updateState.
 * Each text, path or ellipse call then stores a snapshot in device coordinates, tagged by one
 * shared counter. Pixmaps and polygons are accepted and dropped.
 */
#pragma once
// A paint device that records what is drawn on it instead of rasterising, so tests can check the
// exact positions, colours and sizes that a drawing function asks for.
#include <QBrush>
#include <QFont>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QString>
#include <QTextItem>
#include <vector>

namespace uitest {

// pos is the text origin mapped through the current transform. color comes from the pen. pixelSize
// is -1 when the font was set in points.
struct RecordedText {
    QPointF pos;
    QString text;
    QColor color;
    int pixelSize;
    int order = 0;  // place among everything drawn, texts and paths alike
};

// color and penWidth come from the pen in force when the shape was drawn.
struct RecordedPath {
    QPainterPath path;
    QColor color;
    qreal penWidth;
    QBrush brush = Qt::NoBrush;  // the fill (fillRect and filled shapes arrive here as paths)
    int order = 0;
};

class RecordingEngine : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // Only the parts flagged dirty are replaced, so the pen, brush and transform persist across
    // draw calls.
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & QPaintEngine::DirtyPen) pen = state.pen();
        if (state.state() & QPaintEngine::DirtyBrush) brush = state.brush();
        if (state.state() & QPaintEngine::DirtyTransform) transform = state.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        // drawn is incremented before it is stored, so the first item gets order 1.
        texts.push_back({transform.map(p), item.text(), pen.color(), item.font().pixelSize(), ++drawn});
    }
    void drawPath(const QPainterPath& path) override {
        paths.push_back({transform.map(path), pen.color(), pen.widthF(), brush, ++drawn});
    }
    void drawEllipse(const QRectF& r) override {
        QPainterPath p;
        p.addEllipse(r);
        // Ellipses go to their own vector, but they take order numbers from the same counter as
        // texts and paths.
        ellipses.push_back({transform.map(p), pen.color(), pen.widthF(), brush, ++drawn});
    }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    Type type() const override { return QPaintEngine::User; }

    QPen pen;
    QBrush brush;
    QTransform transform;
    int drawn = 0;
    std::vector<RecordedText> texts;
    std::vector<RecordedPath> paths;
    std::vector<RecordedPath> ellipses;
};

class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(int width, int height) : w_(width), h_(height) {}
    // paintEngine() is const, which is why engine is declared mutable.
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable RecordingEngine engine;

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return w_;
        case PdmHeight: return h_;
        // Converts pixels to millimetres at 96 dpi, so 960 px gives 254 mm.
        case PdmWidthMM: return w_ * 254 / 960;
        case PdmHeightMM: return h_ * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        // Any metric not listed reports 0.
        return 0;
    }

private:
    int w_, h_;
};

}  // namespace uitest
