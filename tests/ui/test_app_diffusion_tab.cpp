/*
 * Tests how the diffusion tab drives its observers, without a real renderer or a file. Recording
 * observers are attached to the tab's lists, one list for each dataset tab, and write the calls
 * they receive into a shared log. Tests clear the log, operate a control and compare the whole
 * log, so an extra, missing or misplaced call fails. Attaching needs a list created beforehand.
 * The other checks cover list and id handling, the state kept for each list, the text of the
 * gradient fields and the return to DWI after a refused tensor map.
 */
#include "tests/support/lumoTestGL.h"
#include "ui/QTabDiffusion.h"
#include "ui/lumoDialogScript.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <cmath>
#include <string>
#include <vector>

namespace {

// One entry per call in the form "tag call", such as "3d volume 3". Observers share one log, so
// the order between them is recorded too.
typedef std::vector<std::string> Log;

// Writes every call into a shared log, named by its tag.
class RecordingObserver : public lumoToolTabDiffusionInterface
{
public:
    RecordingObserver(Log& log, std::string tag, unsigned short volumes = 1) : m_log(log), m_tag(tag), m_volumes(volumes) {}

    void changeToDWIMode() override { m_log.push_back(m_tag + " DWI"); }
    void changeToDTIMode() override { m_log.push_back(m_tag + " DTI"); }
    void setDWIVolume(int n) override { m_log.push_back(m_tag + " volume " + std::to_string(n)); }
    void showColorCodedFA() override { m_log.push_back(m_tag + " colour FA"); }
    void showFA() override { m_log.push_back(m_tag + " FA"); }
    void showMD() override { m_log.push_back(m_tag + " MD"); }
    unsigned short getNumberOfVolumes() override
    {
        m_log.push_back(m_tag + " count");
        return m_volumes;
    }
    void getGradientDirection(unsigned short n, float& x, float& y, float& z) override
    {
        // Logs the question as well, which lets a test see when the tab asks and when it uses what
        // it already has. x depends on the volume, 0.3 for volume 3, so the field tells which one
        // is shown.
        m_log.push_back(m_tag + " gradient " + std::to_string(n));
        x = 0.1f * n;
        y = -0.5f;
        z = 1.0f;
    }
    // Leaves no entry in the log. An empty text, the default, means that the tensor map was not
    // refused.
    std::string getDTIErrorMessage() const override { return refusal; }

    std::string refusal;

private:
    // A reference, so the log has to outlive the observer.
    Log& m_log;
    std::string m_tag;
    unsigned short m_volumes;
};

// The tab with its detach hook counted.
class Subject : public QTabDiffusion
{
public:
    void onDetach() override
    {
        ++detached;
        // The base version still runs, so counting does not change how the tab behaves.
        QTabDiffusion::onDetach();
    }
    int detached = 0;
};

// Returns what f writes to stderr. The capture is global to the process and cannot be nested, so f
// must not capture on its own.
std::string captureStderr(const std::function<void()>& f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

TEST(ToolTabSubject, ListsIdsAndDetach)
{
    lumoTest::application();
    Log log;
    Subject subject;
    RecordingObserver a(log, "a"), b(log, "b"), c(log, "c");

    // Without a list, attach() only prints the message: the observer gets no subject and keeps id
    // 0.
    EXPECT_NE(captureStderr([&] { subject.attach(&a); }).find("lumoBaseToolTabSubject::attach -> List of observers not created!"),
              std::string::npos);
    EXPECT_EQ(a.getSubject(), nullptr);
    EXPECT_EQ(a.getObserverId(), 0);

    subject.createList();
    subject.attach(&a);
    subject.attach(&b);
    subject.createList();
    subject.attach(&c);
    EXPECT_EQ(a.getObserverId(), 0);
    EXPECT_EQ(b.getObserverId(), 1);
    // Ids run on across lists: c is the first entry of list 1 but the third observer attached, so
    // it has id 2.
    EXPECT_EQ(c.getObserverId(), 2);
    EXPECT_EQ(subject.getCurrentList(), 1);
    EXPECT_EQ(subject.getObserverList(), std::vector<lumoToolTabDiffusionInterface*>({&c}));

    subject.createList();
    // Three lists make 0 to 2 the valid positions. A position outside leaves the current list as
    // it was.
    EXPECT_NE(captureStderr([&] { subject.changeList(3); }).find("lumoBaseToolTabSubject::changeList -> List position out of range!"),
              std::string::npos);
    EXPECT_EQ(subject.getCurrentList(), 2);
    subject.changeList(0);
    EXPECT_EQ(subject.getObserverList(), std::vector<lumoToolTabDiffusionInterface*>({&a, &b}));

    // Detach finds the entry by id, not by pointer.
    RecordingObserver impostor(log, "i");
    subject.detach(&impostor); // no subject: ignored
    EXPECT_EQ(subject.detached, 0);
    subject.detach(&b);
    EXPECT_EQ(subject.detached, 1);
    EXPECT_EQ(b.getSubject(), nullptr);
    EXPECT_EQ(b.getObserverId(), 0);
    EXPECT_EQ(subject.getObserverList(), std::vector<lumoToolTabDiffusionInterface*>({&a}));

    // Deleting list 0 keeps the current index, which then names list 1.
    subject.changeList(1);
    subject.deleteList(0);
    // Three lists become two, so the current index 1 is still in range, and position 5 below only
    // prints a message.
    EXPECT_EQ(subject.getNumberOfLists(), 2u);
    EXPECT_EQ(subject.getCurrentList(), 1);
    EXPECT_NE(captureStderr([&] { subject.deleteList(5); }).find("lumoBaseToolTabSubject::deleteList -> List position out of range!"),
              std::string::npos);

    lumoToolTabDiffusionInterface plain;
    // The values start at 1, so the zeros further down prove that the default method writes them.
    float x = 1, y = 1, z = 1;
    plain.getGradientDirection(7, x, y, z);
    EXPECT_EQ(plain.getNumberOfVolumes(), 1);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(z, 0.0f);
}

// The tab's controls, by object name.
struct Form
{
    explicit Form(QWidget* tab)
    {
        auto radio = [&](const char* name) { return tab->findChild<QRadioButton*>(name); };
        auto line = [&](const char* name) { return tab->findChild<QLineEdit*>(name); };
        m_radioButtonDWI = radio("m_radioButtonDWI");
        m_radioButtonDTI = radio("m_radioButtonDTI");
        m_radioButtonMD = radio("m_radioButtonMD");
        m_radioButtonFA = radio("m_radioButtonFA");
        m_radioButtonColorCodedFA = radio("m_radioButtonColorCodedFA");
        m_spinBoxVolumeNumber = tab->findChild<QSpinBox*>("m_spinBoxVolumeNumber");
        m_lineEditGradientDirectionX = line("m_lineEditGradientDirectionX");
        m_lineEditGradientDirectionY = line("m_lineEditGradientDirectionY");
        m_lineEditGradientDirectionZ = line("m_lineEditGradientDirectionZ");
    }
    QRadioButton *m_radioButtonDWI, *m_radioButtonDTI, *m_radioButtonMD, *m_radioButtonFA, *m_radioButtonColorCodedFA;
    QSpinBox* m_spinBoxVolumeNumber;
    QLineEdit *m_lineEditGradientDirectionX, *m_lineEditGradientDirectionY, *m_lineEditGradientDirectionZ;
};

class DiffusionTab : public ::testing::Test
{
protected:
    static QApplication* app() { return lumoTest::application(); }
    Form& form() { return m_form; }
    // Members are built in the order of declaration. The application comes before the tab because
    // no widget may exist without one, and the tab comes before the form that searches it.
    QApplication* m_app = app();
    QTabDiffusion tab;
    Form m_form{&tab};
    Log log;
};

TEST_F(DiffusionTab, AttachSequenceAndControls)
{
    EXPECT_FALSE(form().m_radioButtonDWI->isEnabled());
    EXPECT_FALSE(form().m_spinBoxVolumeNumber->isEnabled());
    EXPECT_TRUE(form().m_lineEditGradientDirectionX->isReadOnly());

    RecordingObserver r3d(log, "3d", 10), sag(log, "sag"), cor(log, "cor"), axi(log, "axi");
    tab.createList();
    tab.attach(&r3d);
    // The first observer of a list also supplies the number of volumes and the gradient, before it
    // gets its mode and volume. The later ones get only mode and volume.
    EXPECT_EQ(log, Log({"3d count", "3d gradient 1", "3d DWI", "3d volume 1"}));
    for (RecordingObserver* o : {&sag, &cor, &axi})
        tab.attach(o);
    // The log was not cleared, so the four entries from above are expected again, followed by two
    // for each slice observer.
    EXPECT_EQ(log, Log({"3d count", "3d gradient 1", "3d DWI", "3d volume 1", "sag DWI", "sag volume 1", "cor DWI",
                        "cor volume 1", "axi DWI", "axi volume 1"}));
    EXPECT_EQ(form().m_spinBoxVolumeNumber->maximum(), 10);
    EXPECT_EQ(form().m_lineEditGradientDirectionX->text(), "0.1");
    EXPECT_EQ(form().m_lineEditGradientDirectionY->text(), "-0.5");
    EXPECT_EQ(form().m_lineEditGradientDirectionZ->text(), "1");
    EXPECT_TRUE(form().m_spinBoxVolumeNumber->isEnabled());
    EXPECT_FALSE(form().m_radioButtonFA->isEnabled());

    // Volume 3: every observer, then the first one's gradient.
    log.clear();
    form().m_spinBoxVolumeNumber->setValue(3);
    EXPECT_EQ(log, Log({"3d volume 3", "sag volume 3", "cor volume 3", "axi volume 3", "3d gradient 3"}));
    EXPECT_EQ(form().m_lineEditGradientDirectionX->text(), "0.3");

    // DTI: mode then the checked map (FA) per observer; MD and colour FA
    // are not produced and stay disabled.
    log.clear();
    // Checking DTI also unchecks DWI, which emits a second toggled signal. The log has no entry
    // for it, and each observer gets mode and map together before the next one's turn.
    form().m_radioButtonDTI->setChecked(true);
    EXPECT_EQ(log, Log({"3d DTI", "3d FA", "sag DTI", "sag FA", "cor DTI", "cor FA", "axi DTI", "axi FA"}));
    EXPECT_TRUE(form().m_radioButtonFA->isEnabled());
    EXPECT_FALSE(form().m_radioButtonMD->isEnabled());
    EXPECT_FALSE(form().m_radioButtonColorCodedFA->isEnabled());
    EXPECT_FALSE(form().m_spinBoxVolumeNumber->isEnabled());

    // Back to DWI with the kept volume.
    log.clear();
    // DTI only disabled the spin box and left its value alone, so volume 3 is sent again, without
    // asking for the count or the gradient.
    form().m_radioButtonDWI->setChecked(true);
    EXPECT_EQ(log, Log({"3d DWI", "3d volume 3", "sag DWI", "sag volume 3", "cor DWI", "cor volume 3", "axi DWI",
                        "axi volume 3"}));
}

TEST_F(DiffusionTab, ListStatesFollowTheTabs)
{
    RecordingObserver first(log, "A", 10), second(log, "B", 4);
    tab.createList();
    tab.attach(&first);
    form().m_spinBoxVolumeNumber->setValue(6);
    tab.createList(); // a CT tab: empty list
    tab.createList();
    tab.attach(&second);
    // A new list starts at volume 1 with its own limit of 4, although the previous dataset stood
    // at volume 6.
    EXPECT_EQ(form().m_spinBoxVolumeNumber->value(), 1);
    EXPECT_EQ(form().m_spinBoxVolumeNumber->maximum(), 4);
    form().m_radioButtonDTI->setChecked(true);

    log.clear();
    // An empty list stands for a dataset without diffusion data, so there is nothing the controls
    // could act on.
    tab.changeList(1);
    EXPECT_FALSE(form().m_radioButtonDWI->isEnabled());
    EXPECT_FALSE(form().m_radioButtonDTI->isEnabled());
    EXPECT_FALSE(form().m_spinBoxVolumeNumber->isEnabled());

    // Back to the first tab: maximum before value (6 of 10 shows 6), the
    // fields hold volume 6's gradient, and no observer is called.
    tab.changeList(0);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(form().m_radioButtonDWI->isChecked());
    EXPECT_EQ(form().m_spinBoxVolumeNumber->maximum(), 10);
    EXPECT_EQ(form().m_spinBoxVolumeNumber->value(), 6);
    EXPECT_EQ(form().m_lineEditGradientDirectionX->text(), "0.6");
    EXPECT_TRUE(form().m_spinBoxVolumeNumber->isEnabled());

    tab.changeList(2);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(form().m_radioButtonDTI->isChecked());
    EXPECT_TRUE(form().m_radioButtonFA->isEnabled());
    // Showing another dataset in DTI mode must not touch what is kept for the first one.
    EXPECT_EQ(tab.getListStates()[0].currentVolume, 6);

    // Toggling off calls nothing.
    tab.on_m_radioButtonDWI_toggled(false);
    tab.on_m_radioButtonDTI_toggled(false);
    EXPECT_TRUE(log.empty());
}

// Small components keep their digits: each field reads back its value and
// is wide enough to show the whole text.
TEST_F(DiffusionTab, GradientFieldsShowEnoughDigitsToReadBack)
{
    // The texts have up to six significant digits and not a fixed number of decimals; with two
    // decimals, -0.00099 would read as zero.
    struct Case { float value; const char* text; };
    const Case cases[] = {{-0.00415f, "-0.00415"}, {-0.00099f, "-0.00099"}, {0.707107f, "0.707107"},
                          {-0.000123456f, "-0.000123456"}, {1.0f, "1"}, {-0.987654f, "-0.987654"}};
    QLineEdit* x = form().m_lineEditGradientDirectionX;
    // The field gets its real width from the layout when the tab is shown, and the check on the
    // text width relies on it.
    tab.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QTabDiffusion::gradientText(c.value), c.text);
        // The tolerance is relative: rounding to six significant digits is off by at most 5e-6 of
        // the value, within the 1e-5 allowed. A fixed tolerance would let the smallest value pass
        // as 0.
        EXPECT_NEAR(QTabDiffusion::gradientText(c.value).toFloat(), c.value, std::abs(c.value) * 1e-5f);
        x->setText(QTabDiffusion::gradientText(c.value));
        // The extra 8 pixels leave room for what the field draws around its text.
        EXPECT_LE(x->fontMetrics().horizontalAdvance(x->text()) + 8, x->width());
    }
}

TEST_F(DiffusionTab, RefusedTensorMapReturnsToDWI)
{
    RecordingObserver r3d(log, "3d", 5);
    r3d.refusal = "too few directions";
    tab.createList();
    tab.attach(&r3d);
    lumoDialogScript script;
    // The reply has to be ready before DTI is checked, as the warning opens inside that call.
    script.then(lumoDialogRequest::Warning, lumoDialogReply::press(QMessageBox::Ok));
    log.clear();
    form().m_radioButtonDTI->setChecked(true);
    // Mode and map are both sent before the tab learns of the refusal. The way back to DWI adds no
    // entry: the button changes without a call to the observer.
    EXPECT_EQ(log, Log({"3d DTI", "3d FA"}));
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.last().title, "Alert");
    EXPECT_TRUE(script.last().text.contains("too few directions"));
    EXPECT_TRUE(form().m_radioButtonDWI->isChecked());
    EXPECT_TRUE(form().m_spinBoxVolumeNumber->isEnabled());
    // The state kept for the list has to return to DWI along with the button, or coming back to
    // this dataset later would show DTI.
    EXPECT_EQ(tab.getListStates()[0].modeButton, form().m_radioButtonDWI);
    EXPECT_FALSE(QApplication::overrideCursor());
}

} // namespace
