#pragma once
#include <QWebEngineView>

#include "ui/PrivatePage.h"

// The busy indicator: a small HTML viewer without a background of its own, showing an animated page
// over whatever lies behind it. `quorvel` picks the page: true the animated picture, false a CSS
// spinner. The page is loaded when the indicator opens (at the next pass of the event loop after its
// creation), whether shown or not; the owner only shows, hides and moves it.
class Loader : public QWebEngineView {
    Q_OBJECT
public:
    explicit Loader(QWidget* parent = nullptr);
    ~Loader() override;

    bool quorvel = false;

    // Builds the page that `quorvel` chooses and loads it, from a new private temporary file; the
    // previous file is removed.
    void ShowChart();

    // The page text for either choice.
    static QString pageText(bool quorvel);
    // The animated picture as a percent-encoded data URI.
    static QString pictureDataUri();
    // The file the current page was loaded from; empty before the first ShowChart.
    QString pageFile() const;

protected:
    // Hidden, the indicator takes the frames still coming off screen, so the engine stops drawing.
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Event_Open();

    PrivatePage file_;
    bool opened_ = false;
};
