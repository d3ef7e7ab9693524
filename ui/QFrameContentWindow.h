#ifndef QFRAMECONTENTWINDOW_H
#define QFRAMECONTENTWINDOW_H

#include <QFrame>
#include <vector>

class QSplitter;
class QVBoxLayout;

// The frame of a dataset tab's page: up to six OpenGL views in two rows
// separated by movable splitters. Views 0, 1 and 4 go into the top row,
// views 2, 3 and 5 into the bottom row.
class QFrameContentWindow : public QFrame
{
    Q_OBJECT

public:
    explicit QFrameContentWindow(QWidget* parent = nullptr);
    ~QFrameContentWindow() override;

    // Adds an OpenGL view in the next free place; false, with nothing
    // changed, when six views are there already.
    bool addWidget(QWidget* view);
    // Every added view redraws, in the order added.
    void updateWidgets();
    // Schedules every added view for deletion.
    void deleteWidgetsLater();

    int count() const { return m_count; }
    const std::vector<QWidget*>& widgets() const { return m_widgets; }
    QSplitter* splitter() const { return m_splitter; }
    QSplitter* splitterTop() const { return m_splitterTop; }
    QSplitter* splitterBottom() const { return m_splitterBottom; }

private:
    QFrame* m_frames[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    QSplitter* m_splitterTop = nullptr;
    QSplitter* m_splitterBottom = nullptr;
    QSplitter* m_splitter = nullptr;
    QVBoxLayout* m_layouts[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    std::vector<QWidget*> m_widgets;
    int m_count = 0;
    int m_maxWidgets = 6;
};

// Unreferenced helper: a 36-entry RGB ramp (black, red, yellow, green, cyan,
// blue, magenta, white). Stores 108 in length; the array is the caller's
// (array delete). Prints the range when flag is 0.
unsigned char* getColorTable(void* unused, int flag, int minimum, int maximum, int& length,
                             unsigned char*& table);

#endif
