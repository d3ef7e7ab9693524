/*
 * Arranges views in two horizontal splitters nested in a vertical one, each view inside a frame of
 * its own, and repaints or deletes them as a group. A separate function fills a colour ramp.
 */
#include "renderer/lumoOpenGL.h"
#include "ui/QFrameContentWindow.h"

#include <QGLWidget>
#include <QGridLayout>
#include <QPointer>
#include <QSplitter>
#include <QVBoxLayout>

#include <iostream>

QFrameContentWindow::QFrameContentWindow(QWidget* parent)
    : QFrame(parent, Qt::WindowFlags())
{
    auto* grid = new QGridLayout(this);
    grid->setSpacing(1);
    grid->setContentsMargins(1, 1, 1, 1);

    m_splitter = new QSplitter(this);
    m_splitter->setStyleSheet(QStringLiteral("QSplitter::handle {\nimage:url(:/splitter_h)\n}"));
    m_splitter->setOrientation(Qt::Vertical);

    m_splitterTop = new QSplitter(m_splitter);
    m_splitterTop->setStyleSheet(QStringLiteral("QSplitter::handle {\nimage:url(:/splitter_v)\n}"));
    m_splitterBottom = new QSplitter(m_splitter);
    m_splitterBottom->setStyleSheet(QStringLiteral("QSplitter::handle {\nimage:url(:/splitter_v)\n}"));
    m_splitter->addWidget(m_splitterTop);
    m_splitter->addWidget(m_splitterBottom);

    grid->addWidget(m_splitter);
}

QFrameContentWindow::~QFrameContentWindow() = default;

bool QFrameContentWindow::addWidget(QWidget* view)
{
    if (view == nullptr || m_count >= m_maxWidgets)
        return false;

    // The layout has no widget yet when the view is added. setLayout() below makes the view a
    // child of its frame, which replaces the splitter as its parent.
    auto* layout = new QVBoxLayout();
    m_layouts[m_count] = layout;
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(view);
    view->setParent(m_splitter);

    // The index before the increment picks the row: the fifth view has m_count 4 and joins the top
    // row.
    const bool top = (m_count == 0 || m_count == 1 || m_count == 4);
    QSplitter* row = top ? m_splitterTop : m_splitterBottom;
    auto* frame = new QFrame(row);
    m_frames[m_count] = frame;
    frame->setLayout(layout);
    row->addWidget(frame);

    ++m_count;
    m_widgets.push_back(view);
    return true;
}

void QFrameContentWindow::updateWidgets()
{
    for (QWidget* widget : m_widgets) {
        // updateGL() draws a GL view before it returns, while update() only queues a paint for
        // other widgets.
        if (auto* gl = qobject_cast<QGLWidget*>(widget))
            gl->updateGL();
        else if (widget != nullptr)
            widget->update();
    }
}

void QFrameContentWindow::deleteWidgetsLater()
{
    for (QWidget* widget : m_widgets)
        if (widget != nullptr)
            widget->deleteLater();
}

unsigned char* getColorTable(void* /*unused*/, int flag, int minimum, int maximum, int& length,
                             unsigned char*& table)
{
    if (flag == 0) {
        std::cout << "tag: " << 0 << std::endl;
        std::cout << "min: " << minimum << std::endl;
        std::cout << "max: " << maximum << std::endl;
    }
    length = 108;
    table = new unsigned char[108];
    // Channel steps: red up, green up, red down, blue up, green down, red up, green up.
    static const int steps[7][2] = {{0, +1}, {1, +1}, {0, -1}, {2, +1}, {1, -1}, {0, +1}, {1, +1}};
    unsigned char rgb[3] = {0, 0, 0};
    int n = 0;
    table[n++] = rgb[0];
    table[n++] = rgb[1];
    table[n++] = rgb[2];
    // Each of the 7 steps moves one channel 5 times by 0x33 = 51, and 5 * 51 = 255, so a channel
    // runs from one end to the other without wrapping. The first step writes red 51, 102, 153,
    // 204, 255. With the black start this makes 1 + 7 * 5 = 36 entries of 3 bytes, 108 in all.
    for (const auto& step : steps) {
        for (int k = 0; k < 5; ++k) {
            rgb[step[0]] = static_cast<unsigned char>(rgb[step[0]] + step[1] * 0x33);
            table[n++] = rgb[0];
            table[n++] = rgb[1];
            table[n++] = rgb[2];
        }
    }
    return table;
}
