// Configuration file, result file and refusals of the calibration bridge.
#include <gtest/gtest.h>

#include "IcpTestSupport.h"
#include "icp/lumoDefaultConfig.h"
#include "icp/lumoKeyValueFile.h"

#include <regex>
#include <sstream>

using namespace icptest;

namespace {

Scene smallScene()
{
    return makeScene(8, { 1, 2, 3 }, 30, { 0.3, -0.5, 0.7 }, 21);
}

TEST(CalibrationConfig, KeyValueLines)
{
    struct Case {
        const char *name;
        const char *text;
        std::map<std::string, std::string> entries;
    } cases[] = {
        { "separators", "a 1\nb=2;\nc = 3;\n;;d;;=;4\n", { { "a", "1" }, { "b", "2" }, { "c", "3" }, { "d", "4" } } },
        { "CR LF", "a 1\r\nb 2\r\n", { { "a", "1" }, { "b", "2" } } },
        { "last line without line end", "a 1\nb 2", { { "a", "1" }, { "b", "2" } } },
        { "comment only in the first column", "#a 1\n  # word\n", { { "#", "word" } } },
        { "three tokens are ignored", "rotWidth 3 extra\nx\n\n", {} },
        { "a tab is no separator", "a\t1\n", {} },
        { "last definition wins", "a 1\na 2\n", { { "a", "2" } } },
        { "CR before the comment test", "\r\n#x 1\r\n", {} },
    };
    for (const Case &c : cases)
        EXPECT_EQ(lumoKeyValueFile::fromText(c.text).entries(), c.entries) << c.name;

    lumoKeyValueFile f = lumoKeyValueFile::fromText("n 12abc\nd 2.5e-1\ns x\nv (1,2.5,-3)\n");
    EXPECT_EQ(f.getInt("n"), 12);
    EXPECT_EQ(f.getDouble("d"), 0.25);
    EXPECT_EQ(f.getDouble("s"), 0.0);
    EXPECT_EQ(f.getInt("missing"), 0);
    EXPECT_TRUE(f.contains("missing"));
    const float *v = f.getFloatArray("v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 2.5f);
    EXPECT_EQ(v[2], -3.0f);
    EXPECT_EQ(f.getFloatArray("missing"), nullptr);
    EXPECT_THROW(lumoKeyValueFile("no/such/config.txt"), std::runtime_error);
}

TEST(CalibrationConfig, ReadIntoTheSearchAndEchoed)
{
    WorkingDirectory dir("config_read");
    struct Case {
        const char *name;
        std::string text;
        bool trimming;
        float trim;
    } cases[] = {
        { "LF", testConfig(), true, 0.15f },
        { "CR LF", std::regex_replace(std::string(testConfig()), std::regex("\n"), "\r\n"), true, 0.15f },
        { "trimFraction 0.0005", std::string(testConfig()) + "trimFraction 0.0005\n", false, 0.0005f },
        { "trimFraction 0.001", std::string(testConfig()) + "trimFraction 0.001\n", true, 0.001f },
        { "no trimFraction", std::regex_replace(std::string(testConfig()), std::regex("trimFraction 0.15\n"), ""), false, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("config.txt", c.text);
        bridgeInterface bridge;
        bridge.readConfiguration("config.txt");
        const lumoGlobalICP &s = bridge.search();
        EXPECT_FLOAT_EQ(s.mseThreshold(), 0.001f);
        EXPECT_FLOAT_EQ(s.rotationDomain().a, -3.1415927f);
        EXPECT_FLOAT_EQ(s.rotationDomain().c, -3.1415927f);
        EXPECT_FLOAT_EQ(s.rotationDomain().w, 6.2831853f);
        EXPECT_FLOAT_EQ(s.translationDomain().y, -2);
        EXPECT_FLOAT_EQ(s.translationDomain().w, 4);
        EXPECT_EQ(s.trimming(), c.trimming);
        EXPECT_FLOAT_EQ(s.trimFraction(), c.trim);
        EXPECT_EQ(s.distanceTransform().gridSize(), 100);
        EXPECT_EQ(s.distanceTransform().expandFactor(), 2.0);
    }

    // The echo lists the file's keys and the missing ones, in byte order.
    writeFile("config.txt", "MSEThresh 0.5\nMSEThresh 0.001\n");
    bridgeInterface bridge;
    testing::internal::CaptureStdout();
    EXPECT_THROW(bridge.readConfiguration("config.txt"), lumoCalibrationError);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Configuration key 'rotWidth' is missing"), std::string::npos);
    EXPECT_EQ(out.find("Configuration key 'MSEThresh' is missing"), std::string::npos);
    const size_t echo = out.find("CONFIG:\n");
    ASSERT_NE(echo, std::string::npos);
    EXPECT_EQ(out.substr(echo), "CONFIG:\n"
                                "(MSEThresh)->(0.001)\n(distTransExpandFactor)->()\n(distTransSize)->()\n"
                                "(rotMinX)->()\n(rotMinY)->()\n(rotMinZ)->()\n(rotWidth)->()\n"
                                "(transMinX)->()\n(transMinY)->()\n(transMinZ)->()\n(transWidth)->()\n"
                                "(trimFraction)->()\n\n");
}

TEST(CalibrationConfig, BuiltInDefaultMatchesTheShippedValues)
{
    WorkingDirectory dir("config_default");
    const Scene s = smallScene();
    bridgeInterface bridge;
    const glm::mat4 m = bridge.registerPoints(8, s.model, s.data);
    ASSERT_FALSE(bridge.notices().empty());
    EXPECT_EQ(bridge.notices()[0],
              "Configuration file 'config.txt' not found: using the built-in default configuration");
    EXPECT_LE(angleBetween(glm::dmat3(glm::mat3(m)), s.R), 1.5);
    EXPECT_FALSE(std::filesystem::exists("config.txt"));

    const lumoKeyValueFile shipped = lumoKeyValueFile::fromText(lumoDefaultCalibrationConfig());
    EXPECT_EQ(shipped.entries(), lumoKeyValueFile::fromText(testConfig()).entries());
}

TEST(CalibrationBridge, ResultMatrixAndFile)
{
    const lumoDenseMatrix I = lumoDenseMatrix::identity(3);
    lumoDenseMatrix t(3, 1);
    t(0, 0) = 1;
    t(1, 0) = 2;
    t(2, 0) = 3;
    const glm::vec4 moved = bridgeInterface::rigidMatrix(I, t) * glm::vec4(0, 0, 0, 1);
    EXPECT_EQ(moved, glm::vec4(1, 2, 3, 1));
    const lumoDenseMatrix Rz = lumoDenseMatrix::rotationAboutZ(icptest::kPi / 2);
    const glm::vec4 turned = bridgeInterface::rigidMatrix(Rz, t) * glm::vec4(1, 0, 0, 1);
    EXPECT_NEAR(turned.x, 1, 1e-6);
    EXPECT_NEAR(turned.y, 3, 1e-6);
    EXPECT_NEAR(turned.z, 3, 1e-6);

    WorkingDirectory dir("result_file");
    writeFile("config.txt", testConfig());
    const Scene s = smallScene();
    bridgeInterface bridge;
    const glm::mat4 all = bridge.registerPoints(0, s.model, s.data);
    const std::string text = readFile("calibration_output.txt");
    EXPECT_FALSE(std::filesystem::exists("output.txt"));
    const std::regex layout("[0-9.e-]+\n"
                            "( {0,3}-?[0-9]+\\.[0-9]{7} ){3}\n( {0,3}-?[0-9]+\\.[0-9]{7} ){3}\n"
                            "( {0,3}-?[0-9]+\\.[0-9]{7} ){3}\n"
                            " {0,3}-?[0-9]+\\.[0-9]{7} \n {0,3}-?[0-9]+\\.[0-9]{7} \n {0,3}-?[0-9]+\\.[0-9]{7} \n");
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
    // Every number field is 12 characters wide; the file holds the matrix.
    std::istringstream in(text);
    double seconds, r[9], tr[3];
    in >> seconds;
    for (double &v : r)
        in >> v;
    for (double &v : tr)
        in >> v;
    EXPECT_GE(seconds, 0.0);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(r[i], all[i % 3][i / 3], 1e-6);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(tr[i], all[3][i], 1e-6);

    // N equal to the data count is the same calibration as N = 0.
    bridgeInterface again;
    EXPECT_EQ(again.registerPoints(s.data.size(), s.model, s.data), all);

    // A result file that cannot be written is reported; the matrix stands.
    std::filesystem::remove("calibration_output.txt");
    std::filesystem::create_directory("calibration_output.txt");
    bridgeInterface blocked;
    EXPECT_EQ(blocked.registerPoints(0, s.model, s.data), all);
    ASSERT_EQ(blocked.notices().size(), 1u);
    EXPECT_EQ(blocked.notices()[0], "The result file 'calibration_output.txt' could not be written");
}

TEST(CalibrationBridge, Refusals)
{
    const Scene s = smallScene();
    const std::string good = testConfig();
    auto with = [&](const std::string &line) { return good + line + "\n"; };
    auto without = [&](const std::string &key) {
        return std::regex_replace(good, std::regex(key + " [^\n]*\n"), "");
    };
    QList<glm::vec3> line, coincident, withNaN = s.data, two = s.data.mid(0, 2);
    for (int i = 0; i < 8; ++i) {
        line.append(glm::vec3(0.1f * i, 0.2f * i, -0.05f * i));
        coincident.append(glm::vec3(0.5f, 0.5f, 0.5f));
    }
    withNaN[4].y = std::nanf("");

    struct Case {
        const char *name;
        std::string config; // "" writes no file, "<dir>" makes config.txt a folder
        QList<glm::vec3> model, data;
        int n;
        const char *message;
    } cases[] = {
        { "config is a folder", "<dir>", s.model, s.data, 8, "Unable to open config file 'config.txt'" },
        { "MSEThresh 0", with("MSEThresh 0"), s.model, s.data, 8, "MSEThresh must be a number greater than 0" },
        { "MSEThresh missing", without("MSEThresh"), s.model, s.data, 8, "MSEThresh" },
        { "MSEThresh not a number", with("MSEThresh nan"), s.model, s.data, 8, "MSEThresh" },
        { "rotWidth 0", with("rotWidth 0"), s.model, s.data, 8, "rotWidth must be a number greater than 0" },
        { "rotWidth three tokens", without("rotWidth") + "rotWidth 6.28 x\n", s.model, s.data, 8, "rotWidth" },
        { "rotMinY infinite", with("rotMinY inf"), s.model, s.data, 8, "rotMinY must be a finite number" },
        { "transWidth negative", with("transWidth -4"), s.model, s.data, 8, "transWidth" },
        { "distTransSize 0", with("distTransSize 0"), s.model, s.data, 8, "distTransSize must lie between 1 and 256" },
        { "distTransSize 257", with("distTransSize 257"), s.model, s.data, 8, "distTransSize" },
        { "distTransSize huge", with("distTransSize 99999999999"), s.model, s.data, 8, "distTransSize" },
        { "expand factor 0", with("distTransExpandFactor 0"), s.model, s.data, 8, "distTransExpandFactor must be at least 1" },
        { "expand factor 0.5", with("distTransExpandFactor 0.5"), s.model, s.data, 8, "distTransExpandFactor" },
        { "trimFraction 1", with("trimFraction 1"), s.model, s.data, 8, "trimFraction must be below 1" },
        { "trimFraction keeps 2 of 8", with("trimFraction 0.7"), s.model, s.data, 8, "trimFraction 0.7 keeps 2 of the 8" },
        { "no model points", good, {}, s.data, 8, "no model points" },
        { "no data points", good, s.model, {}, 0, "no data points" },
        { "N above the data count", good, s.model, s.data, 9, "asks for 9 data points but only 8" },
        { "two data points", good, s.model, two, 0, "at least 3 data points, 2 were given" },
        { "two model points", good, s.model.mid(0, 2), s.data, 0, "at least 3 model points" },
        { "data on a line", good, s.model, line, 0, "data points all lie on one line" },
        { "model on a line", good, line, s.data, 0, "model points all lie on one line" },
        { "model at one position", good, coincident, s.data, 0, "model points all lie at one position" },
        { "data not finite", good, s.model, withNaN, 0, "Data point 5 is not a finite position" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir("refusal");
        if (c.config == "<dir>")
            std::filesystem::create_directory("config.txt");
        else
            writeFile("config.txt", c.config);
        bridgeInterface bridge;
        try {
            bridge.registerPoints(c.n, c.model, c.data);
            ADD_FAILURE() << "calibrated";
        } catch (const lumoCalibrationError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists("calibration_output.txt"));
    }
}

TEST(CalibrationBridge, NodeLimitEndsTheSearchWithTheBestMotion)
{
    WorkingDirectory dir("node_limit");
    writeFile("config.txt", std::regex_replace(std::string(testConfig()), std::regex("MSEThresh 0.001"),
                                               "MSEThresh 1e-12"));
    const Scene s = makeScene(12, { -2, 1, 0.5 }, 150, { -0.8, 0.2, 0.4 }, 12);
    bridgeInterface bridge;
    bridge.search().setNodeLimits(400, 20000);
    testing::internal::CaptureStdout();
    const glm::mat4 m = bridge.registerPoints(12, s.model, s.data);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Rotation queue full (400 nodes): ending with the best motion so far"), std::string::npos);
    ASSERT_EQ(bridge.notices().size(), 1u);
    EXPECT_EQ(bridge.notices()[0], "The search reached its node limit and ended with the best motion found so far");
    EXPECT_LE(bridge.search().statistics().largestRotationQueue, 400u);
    EXPECT_LE(bridge.search().statistics().largestTranslationQueue, 20000u);
    EXPECT_NEAR(glm::determinant(glm::mat3(m)), 1.0f, 1e-5f);
    EXPECT_TRUE(std::filesystem::exists("calibration_output.txt"));
}

} // namespace
