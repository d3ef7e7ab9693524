/*
 * Builds the dialog for marker size and label colour in code and keeps the current colour,
 * percentages and label visibility in members. setMarkerSet() fills those members from a marker
 * set, and setValues() fills some of them directly. User input comes back through slots that Qt
 * connects by object name: the radius slider updates its edit, and the colour button opens a
 * colour dialog, repaints itself and asks the host to refresh its 3D window.
 */
#include "QMarker/ui/QDialogCustomizeMarker.h"

#include "QMarker/ui/QDialogAddMarker.h"
#include "QMarker/ui/lumoMarkerHost.h"
#include "QMarker/ui/lumoMarkerSet3D.h"
#include "ui/lumoDialogs.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSlider>

#include <iostream>

namespace {

// Returns the object with its own type, so that creating, naming and adding it fit in one
// expression. The names are more than labels, since connectSlotsByName finds the children by them.
template <class W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Constructing the layout with owner installs it on that widget; the one margin is used on all
// four sides.
QGridLayout* grid(QWidget* owner, const char* name, int margin)
{
    auto* layout = named(new QGridLayout(owner), name);
    layout->setContentsMargins(margin, margin, margin, margin);
    return layout;
}

QSlider* percentSlider(QWidget* parent, const char* name)
{
    auto* slider = named(new QSlider(Qt::Horizontal, parent), name);
    slider->setRange(1, 100);
    slider->setTickPosition(QSlider::TicksAbove);
    return slider;
}

} // namespace

QDialogCustomizeMarker::QDialogCustomizeMarker(QWidget* parent, lumoMarkerHost* host)
    : QDialog(parent),
      m_host(host)
{
    setObjectName(QStringLiteral("QDialogCustomizeMarker"));
    resize(368, 172);
    setWindowTitle(tr("Customize marker"));
    QGridLayout* main = grid(this, "gridLayout_4", 3);

    auto* size = named(new QGroupBox(tr("Setting the size of the markers (spheres and labels)."), this),
                       "SettingSizeMarkerAndFont");
    main->addWidget(size, 0, 0);
    QGridLayout* sizeLayout = grid(size, "gridLayout_5", 0);
    // Created without a parent; addLayout makes it a child of sizeLayout, which then owns it.
    auto* radiusRow = named(new QGridLayout(), "gridLayout");
    sizeLayout->addLayout(radiusRow, 0, 0);
    radiusRow->addWidget(named(new QLabel(tr("Radius (%)"), size), "label"), 0, 0);
    m_hSliderRadius = percentSlider(size, "m_hSliderRadius");
    m_hSliderRadius->setTickInterval(10);
    radiusRow->addWidget(m_hSliderRadius, 0, 1);
    m_lEditRadius = named(new QLineEdit(size), "m_lEditRadius");
    m_lEditRadius->setMaximumWidth(60);
    radiusRow->addWidget(m_lEditRadius, 0, 2);
    radiusRow->addWidget(named(new QPushButton(tr("Reset"), size), "pushButton"), 0, 3);

    auto* font = named(new QGroupBox(tr("Make the font-size not relative to the radius of the sphere."), size),
                       "m_gBFontSizeNotRelative");
    // A checkable group box disables its children while it is unchecked, so starting checked
    // leaves the font controls usable.
    font->setCheckable(true);
    font->setChecked(true);
    sizeLayout->addWidget(font, 1, 0);
    QGridLayout* fontLayout = grid(font, "gridLayout_3", 0);
    fontLayout->setHorizontalSpacing(6);
    fontLayout->addWidget(named(new QLabel(tr("F-Size (%)"), font), "label_3"), 0, 0);
    fontLayout->addWidget(percentSlider(font, "horizontalSlider"), 0, 1);
    auto* fontEdit = named(new QLineEdit(font), "lineEdit");
    fontEdit->setMaximumWidth(60);
    fontLayout->addWidget(fontEdit, 0, 2);
    fontLayout->addWidget(named(new QPushButton(tr("Reset"), font), "pushButton_2"), 0, 3);

    auto* colour = named(new QGroupBox(tr("Setting the font-color and enable view text"), this), "frame_font_color");
    main->addWidget(colour, 1, 0);
    auto* colourLayout = named(new QGridLayout(colour), "gridLayout_2");
    colourLayout->addWidget(named(new QLabel(tr("Color:"), colour), "label_2"), 0, 0);
    m_pushButtonColor = named(new QPushButton(colour), "m_pushButtonColor");
    colourLayout->addWidget(m_pushButtonColor, 0, 1);
    colourLayout->addWidget(named(new QPushButton(tr("Reset"), colour), "pushButton_3"), 0, 2);
    auto* line = named(new QFrame(colour), "line");
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    colourLayout->addWidget(line, 0, 3);
    colourLayout->addWidget(named(new QCheckBox(tr("Enable view text"), colour), "m_cBoxEnableText"), 0, 4);

    // Matches slot names such as on_m_hSliderRadius_valueChanged to the object names of the
    // children, so it must come after they are created and named. Renaming only the slot or only
    // the object loses the connection, and the compiler does not notice.
    QMetaObject::connectSlotsByName(this);
    setWindowFlags(markerDialogFlags());
    m_color = QColor(Qt::red);
    showColor();
}

void QDialogCustomizeMarker::showColor()
{
    // name() gives the colour as #rrggbb without alpha, so red ends up as #ff0000 in the style
    // sheet.
    m_pushButtonColor->setStyleSheet(QStringLiteral(" background-color : ") + m_color.name());
}

void QDialogCustomizeMarker::setMarkerSet(lumoMarkerSet3D* set)
{
    m_markerSet = set;
    // A null set is stored as well, but the values shown and kept so far stay as they are.
    if (set == nullptr)
        return;
    // This colour is the default of the class, not one read from this set, and its alpha is
    // replaced by 1.0.
    const glm::vec4 c = lumoMarkerSet3D::getDefaultLabelColor();
    m_color = QColor::fromRgbF(c.r, c.g, c.b, 1.0);
    showColor();
    // The cast cuts off the fraction: a radius of 0.125 gives 12.5 and is kept as 12.
    m_radiusPercent = static_cast<int>(set->getRadius() * 100.0f);
    m_fontSizePercent = static_cast<int>(set->getFontSize() * 100.0f);
    m_labelsVisible = set->isLabelsVisible();
}

// Only stores the values; the button takes on the new colour at the next showColor().
void QDialogCustomizeMarker::setValues(QColor color, int radiusPercent, bool labelsVisible)
{
    m_color = color;
    m_radiusPercent = radiusPercent;
    m_labelsVisible = labelsVisible;
}

void QDialogCustomizeMarker::on_m_hSliderRadius_valueChanged(int value)
{
    m_lEditRadius->setText(QString::number(value));
}

void QDialogCustomizeMarker::on_m_pushButtonColor_clicked()
{
    std::cout << "on_m_pushButtonColor_clicked" << std::endl;
    // The current colour is passed in, and m_color is replaced only after the dialog has returned.
    const QColor chosen = lumoDialogs::getColor(m_color, this);
    std::cout << "on_m_pushButtonColor_clicked 2" << std::endl;
    // A cancelled dialog keeps the colour.
    if (chosen.isValid())
        m_color = chosen;
    showColor();
    // The host is optional. When there is one, it is asked to refresh after a cancelled dialog
    // too.
    if (m_host != nullptr)
        m_host->updateWindow3DInCurrentTab();
}
