#ifndef LUMO_REGISTER_TEST_SUPPORT_H
#define LUMO_REGISTER_TEST_SUPPORT_H

// The registration tests' start: the sample study written into the test's
// scratch folder (also the working folder, where the report goes) and its
// CT and MR opened in a shown main window.

#include "samples/lumoSampleStudy.h"
#include "tests/support/lumoTestGL.h"
#include "ui/QMainWindowLumo.h"
#include "ui/lumoDataManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QStringList>

#include <gdcmReader.h>
#include <gdcmWriter.h>

#include <string>

#include <unistd.h>

namespace registerTest {

// The named child widget of `parent`; a failure when there is none.
template <typename T>
T* child(QWidget* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}


// Stores `stored` (padding included, as a file holds it) as the Patient ID
// of every DICOM file of the folder; false when a file could not be
// rewritten.
inline bool storePatientID(const std::string& folder, const std::string& stored)
{
    const QStringList names = QDir(QString::fromStdString(folder)).entryList({"*.dcm"}, QDir::Files);
    for (const QString& name : names) {
        const std::string path = folder + "/" + name.toStdString();
        gdcm::Reader reader;
        reader.SetFileName(path.c_str());
        if (!reader.Read())
            return false;
        gdcm::DataElement id(gdcm::Tag(0x0010, 0x0020));
        id.SetVR(gdcm::VR::LO);
        id.SetByteValue(stored.data(), static_cast<uint32_t>(stored.size()));
        reader.GetFile().GetDataSet().Replace(id);
        gdcm::Writer writer;
        writer.SetFile(reader.GetFile());
        writer.SetFileName(path.c_str());
        if (!writer.Write())
            return false;
    }
    return !names.isEmpty();
}

// Opens the sample study in `window`, shown at its own size; a non-empty
// `storedPatientID` replaces the study's Patient ID as stored. False when a
// step failed.
inline bool openSampleStudy(QMainWindowLumo& window, const std::string& storedPatientID = std::string())
{
    const std::string dir = lumoTest::scratchDir();
    if (::chdir(dir.c_str()) != 0)
        return false;
    const std::string study = dir + "/sample-study";
    QDir(QString::fromStdString(study)).removeRecursively();
    lumoSampleStudy::write(study);
    if (!storedPatientID.empty() &&
        !(storePatientID(study + "/CT", storedPatientID) && storePatientID(study + "/MR", storedPatientID)))
        return false;
    QFile::remove("SAMPLE01CTMR.reg");
    window.show();
    if (!lumoTest::waitFor([&] { return window.isVisible(); }))
        return false;
    lumoDataManager* manager = lumoDataManager::getInstance();
    return manager->loadVolume(study + "/CT") && manager->loadVolume(study + "/MR");
}

// The status bar's line shows whole inside the window: its text fits the
// label, the label lies inside the window.
inline void expectStatusShownWhole(QMainWindowLumo& window)
{
    QLabel* label = window.getStatusLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    const QRect shown(label->mapTo(&window, label->contentsRect().topLeft()), label->contentsRect().size());
    EXPECT_TRUE(window.rect().contains(shown))
        << "label at " << shown.x() << ", width " << shown.width() << " in a window " << window.width() << " wide";
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), shown.width()) << label->text().toStdString();
}

} // namespace registerTest

#endif
