// Configuration file, result file and refusals of the calibration bridge.
#include <gtest/gtest.h>

#include "IcpTestSupport.h"
#include "icp/lumoDefaultConfig.h"
#include "icp/lumoKeyValueFile.h"
#include "tests/support/lumoHostileFiles.h"

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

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

    // Lines of more than two tokens are kept by key and line for reporting.
    const lumoKeyValueFile three = lumoKeyValueFile::fromText("a 1\n#b 1 2\nrotWidth 3 extra\nc\n");
    ASSERT_EQ(three.overlongLines().size(), 1u);
    EXPECT_EQ(three.overlongLines()[0].key, "rotWidth");
    EXPECT_EQ(three.overlongLines()[0].line, 3);
}

TEST(CalibrationConfig, NumbersMustBeWholeValues)
{
    struct Case {
        const char *value;
        bool isDouble, isInt;
        double d;
    } cases[] = {
        { "4", true, true, 4 },        { "-2.5e-1", true, false, -0.25 }, { "4O", false, false, 0 },
        { "1.5abc", false, false, 0 }, { "abc", false, false, 0 },        { "1e999", false, false, 0 },
        { "99999999999", true, false, 99999999999.0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const lumoKeyValueFile f = lumoKeyValueFile::fromText(std::string("k ") + c.value + "\n");
        double d = -7;
        int i = -7;
        EXPECT_EQ(f.getNumber("k", d), c.isDouble);
        EXPECT_EQ(f.getNumber("k", i), c.isInt);
        if (c.isDouble)
            EXPECT_EQ(d, c.d);
        else
            EXPECT_EQ(d, -7);
    }
    double d = 0;
    EXPECT_FALSE(lumoKeyValueFile::fromText("").getNumber("k", d));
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

// Huge, endless-line and garbage files in the place of "config.txt": each
// refuses the calibration with the bound it broke, or with what is wrong in
// it; none is read whole.
TEST(CalibrationConfig, HostileFilesAreRefusedWithTheBoundTheyBreak)
{
    WorkingDirectory dir("config_hostile");
    typedef lumoTest::HostileFile F;
    const std::map<F::Kind, std::string> expected = {
        { F::SparseNoLineFeed, "The file is too large: 1.2 GB; the limit is 1 MB." },
        { F::GiantLine, "Line 1 is longer than 4096 characters." },
        { F::RandomBytes, "Invalid configuration in '" },
        { F::ThreeGigabytes, "The file is too large: 3 GB; the limit is 1 MB." },
    };
    for (const F &f : lumoTest::makeHostileFiles((dir.path() / "hostile").string(), ".txt")) {
        SCOPED_TRACE(f.name);
        bridgeInterface bridge;
        testing::internal::CaptureStdout();
        try {
            bridge.readConfiguration(f.path);
            ADD_FAILURE() << "not refused";
        } catch (const lumoCalibrationError &e) {
            const std::string what = e.what();
            if (f.kind == F::RandomBytes)
                EXPECT_EQ(what.rfind(expected.at(f.kind), 0), 0u) << what;
            else
                EXPECT_EQ(what, "Unable to read config file '" + f.path + "': " + expected.at(f.kind));
        }
        testing::internal::GetCapturedStdout();
    }
}

// Runs work in a child process that an alarm ends after seconds; returns
// work's result, or -1 when the alarm (or anything else) ended the child.
int runWithin(unsigned seconds, const std::function<int()> &work)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(seconds);
        _exit(work());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Lines of 4 MB and of 900 KB, and the split of a 4 MB text, are handled in
// one pass: a split that copies the rest of the line for every token needs
// minutes for each, far beyond the alarm.
TEST(CalibrationConfig, LongLinesCostTimeInProportionToTheirLength)
{
    WorkingDirectory dir("config_long_line");
    auto tokens = [](std::size_t bytes) {
        std::string line;
        while (line.size() < bytes)
            line += "k ";
        return line;
    };
    const struct {
        std::size_t bytes;
        const char *refusal;
    } cases[] = {
        { 4u << 20, "The file is too large: 4.0 MB; the limit is 1 MB." },
        { 900u << 10, "Line 13 is longer than 4096 characters." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        writeFile("config.txt", std::string(testConfig()) + tokens(c.bytes) + "\n");
        const std::string expected = std::string("Unable to read config file 'config.txt': ") + c.refusal;
        EXPECT_EQ(runWithin(60, [&expected] {
                      try {
                          bridgeInterface bridge;
                          bridge.readConfiguration("config.txt");
                      } catch (const lumoCalibrationError &e) {
                          if (e.what() == expected)
                              return 0;
                          std::cerr << e.what() << std::endl;
                          return 2;
                      }
                      return 1;
                  }),
                  0);
    }
    const std::string line = tokens(4u << 20);
    EXPECT_EQ(runWithin(60, [&line] { return lumoStringTokenizer(line, " =;").countTokens() == (2 << 20) ? 0 : 1; }),
              0);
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
    // The duration, rotation and translation, then the report.
    const std::regex layout("[0-9.e-]+\n"
                            "( {0,3}-?[0-9]+\\.[0-9]{7} ){3}\n( {0,3}-?[0-9]+\\.[0-9]{7} ){3}\n"
                            "( {0,3}-?[0-9]+\\.[0-9]{7} ){3}\n"
                            " {0,3}-?[0-9]+\\.[0-9]{7} \n {0,3}-?[0-9]+\\.[0-9]{7} \n {0,3}-?[0-9]+\\.[0-9]{7} \n"
                            "residualKeptMm [0-9]+\\.[0-9]{4}\nresidualAllMm [0-9]+\\.[0-9]{4}\n"
                            "pointsKept 6\npointsTotal 8\n(droppedPoint [0-9]+ [0-9]+\\.[0-9]{4}\n){2}"
                            "# [^\n]+\ntrackerScale 1\ntrackerOffset 0\n"
                            "pairedRmsAllMm [0-9]+\\.[0-9]{4}\npairedRmsKeptMm [0-9]+\\.[0-9]{4}\n"
                            "pairedWorstPoint [0-9]+ [0-9]+\\.[0-9]{4}\nworstKeptPoint [0-9]+ [0-9]+\\.[0-9]{4}\n"
                            "layoutErrorMm [0-9]+\\.[0-9]{4}\n");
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
        { "MSEThresh 0", with("MSEThresh 0"), s.model, s.data, 8, "MSEThresh 0 must lie between 1e-06 and 0.01" },
        { "MSEThresh missing", without("MSEThresh"), s.model, s.data, 8, "MSEThresh" },
        { "MSEThresh not a number", with("MSEThresh nan"), s.model, s.data, 8, "MSEThresh" },
        { "rotWidth 0", with("rotWidth 0"), s.model, s.data, 8, "rotWidth 0 must lie between 0.001 and 6.2832" },
        { "rotWidth three tokens", without("rotWidth") + "rotWidth 6.28 x\n", s.model, s.data, 8, "line 12 for rotWidth holds more than a key and a value" },
        { "rotMinY infinite", with("rotMinY inf"), s.model, s.data, 8, "rotMinY must be a number, not 'inf'" },
        { "transWidth negative", with("transWidth -4"), s.model, s.data, 8, "transWidth" },
        { "distTransSize 0", with("distTransSize 0"), s.model, s.data, 8, "distTransSize 0 must lie between 16 and 256" },
        { "distTransSize 257", with("distTransSize 257"), s.model, s.data, 8, "distTransSize" },
        { "distTransSize huge", with("distTransSize 99999999999"), s.model, s.data, 8, "distTransSize" },
        { "expand factor 0", with("distTransExpandFactor 0"), s.model, s.data, 8, "distTransExpandFactor 0 must lie between 1 and 5" },
        { "expand factor 0.5", with("distTransExpandFactor 0.5"), s.model, s.data, 8, "distTransExpandFactor" },
        { "trimFraction 1", with("trimFraction 1"), s.model, s.data, 8, "trimFraction 1 must lie between 0 and 0.5" },
        { "trimFraction keeps 2 of 4", with("trimFraction 0.5"), s.model, s.data.mid(0, 4), 4, "trimFraction 0.5 keeps 2 of the 4" },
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

// registerPoints in another thread, bounded: a run still going after 120 s is
// cancelled and reported.
struct BoundedRun {
    bool ended = false, refused = false;
    std::string message;
    glm::mat4 m{ 1.0f };
};

BoundedRun registerBounded(bridgeInterface &bridge, const Scene &s)
{
    BoundedRun r;
    auto run = std::async(std::launch::async, [&] {
        try {
            r.m = bridge.registerPoints(s.data.size(), s.model, s.data);
        } catch (const lumoCalibrationError &e) {
            r.refused = true;
            r.message = e.what();
        }
    });
    r.ended = run.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    if (!r.ended)
        bridge.cancel();
    run.wait();
    return r;
}

TEST(CalibrationBridge, EveryConfigurationIsRefusedOrRecoversTheMotion)
{
    const std::string good = testConfig();
    auto set = [&](const std::string &key, const std::string &value) {
        return std::regex_replace(good, std::regex(key + " [^\n]*\n"), key + " " + value + "\n");
    };
    enum Outcome { Accurate, Refused, Either };
    const Scene turned = makeScene(8, { 1, 2, 3 }, 30, { 0.3, -0.5, 0.7 }, 21);
    const Scene far = makeScene(12, { -2, 1, 0.5 }, 150, { -0.8, 0.2, 0.4 }, 12);
    Scene unrelated = turned;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-0.8f, 0.8f);
    for (glm::vec3 &p : unrelated.data)
        p = glm::vec3(u(rng), u(rng), u(rng));
    struct Case {
        const char *name;
        std::string config;
        const Scene &scene;
        Outcome outcome;
        const char *message; // part of a refusal's message
    } cases[] = {
        { "shipped values", good, turned, Accurate, "" },
        { "shipped values, 150 degrees", good, far, Accurate, "" },
        { "distTransExpandFactor 100", set("distTransExpandFactor", "100"), turned, Refused, "distTransExpandFactor 100 must lie" },
        { "distTransExpandFactor 5", set("distTransExpandFactor", "5"), far, Either, "residual" },
        { "distTransSize 1", set("distTransSize", "1"), turned, Refused, "distTransSize 1 must lie" },
        { "distTransSize 16", set("distTransSize", "16"), far, Either, "residual" },
        { "distTransSize 4O", set("distTransSize", "4O"), turned, Refused, "distTransSize must be a whole number, not '4O'" },
        { "rotWidth 1e30", set("rotWidth", "1e30"), turned, Refused, "rotWidth 1e+30 must lie" },
        { "rotMinX 1e30", set("rotMinX", "1e30"), turned, Refused, "rotMinX 1e+30 must lie" },
        { "MSEThresh 1e30", set("MSEThresh", "1e30"), turned, Refused, "MSEThresh 1e+30 must lie" },
        { "MSEThresh 0.01", set("MSEThresh", "0.01"), far, Either, "residual" },
        { "MSEThresh 1e-30", set("MSEThresh", "1e-30"), turned, Refused, "MSEThresh 1e-30 must lie" },
        { "MSEThresh 1e-6", set("MSEThresh", "1e-6"), far, Either, "residual" },
        { "transWidth 1e10", set("transWidth", "1e10"), turned, Refused, "transWidth 1e+10 must lie" },
        { "widest translations", set("transMinX", "-100") + "transMinY -100\ntransMinZ -100\ntransWidth 200\n", far, Either, "residual" },
        { "rotation domain without the motion",
          set("rotMinX", "1") + "rotMinY 1\nrotMinZ 1\nrotWidth 0.5\n", turned, Either, "residual" },
        { "trimFraction 0.5", set("trimFraction", "0.5"), far, Either, "residual" },
        { "MSEThresh 4e-3x", set("MSEThresh", "4e-3x"), turned, Refused, "MSEThresh must be a number, not '4e-3x'" },
        { "three tokens", good + "transWidth = 4 5\n", turned, Refused, "line 13 for transWidth holds more" },
        { "unrelated points", good, unrelated, Refused, "residual" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir("every_configuration");
        writeFile("config.txt", c.config);
        bridgeInterface bridge;
        testing::internal::CaptureStdout();
        const BoundedRun r = registerBounded(bridge, c.scene);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(r.ended) << "still searching after 120 s";
        if (r.refused) {
            EXPECT_NE(c.outcome, Accurate) << r.message;
            EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
            EXPECT_FALSE(std::filesystem::exists("calibration_output.txt"));
            continue;
        }
        EXPECT_NE(c.outcome, Refused);
        EXPECT_LE(angleBetween(glm::dmat3(glm::mat3(r.m)), c.scene.R), 1.5);
        EXPECT_LE(glm::length(glm::dvec3(r.m[3]) - c.scene.t), 0.015);
        EXPECT_LE(bridge.residual(), bridge.acceptanceBound());
        EXPECT_EQ(bridge.keptPoints(), bridge.search().inlierCount(c.scene.data.size()));
    }
}

TEST(CalibrationBridge, TheResidualIsTheRealDistanceOverTheKeptPoints)
{
    // Three points on their model points, one 3 away (left out), one 0.4
    // away: kept 4 of 5 (trim 0.2), RMS sqrt(0.16 / 4) = 0.2.
    const std::vector<lumoICPPoint> model = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
    const std::vector<lumoICPPoint> data = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1.4f }, { 3, 3, 3 } };
    lumoDenseMatrix R = lumoDenseMatrix::identity(3), t(3, 1);
    EXPECT_NEAR(bridgeInterface::trimmedResidual(model, data, 5, 4, R, t), 0.2, 1e-6);
    // Moved by t: three points 0.1 from their own, one nearest to (0, 0, 1).
    t(0, 0) = 0.1;
    EXPECT_NEAR(bridgeInterface::trimmedResidual(model, data, 4, 4, R, t), std::sqrt((0.01 * 3 + 0.17) / 4), 1e-6);
}

TEST(CalibrationBridge, TheReportNamesThePointsLeftOutAndHowToUseTheMatrix)
{
    WorkingDirectory dir("report");
    writeFile("config.txt", testConfig());
    // Eight touches, the second and the fifth 0.3 to 0.5 off; six are kept.
    const Scene s = smallScene();
    bridgeInterface bridge;
    // Tracker cm p -> data = 1.25 p - 1: one data unit is 8 mm.
    bridge.setTrackerMapping(1.25, -1);
    EXPECT_EQ(bridge.millimetresPerUnit(), 8.0);
    const glm::mat4 m = bridge.registerPoints(8, s.model, s.data);

    ASSERT_EQ(bridge.droppedPoints().size(), 2u);
    EXPECT_EQ(bridge.droppedPoints()[0].number, 2);
    EXPECT_EQ(bridge.droppedPoints()[1].number, 5);
    const std::vector<double> &d = bridge.pointDistances();
    ASSERT_EQ(d.size(), 8u);
    EXPECT_EQ(bridge.droppedPoints()[0].distance, d[1]);
    EXPECT_EQ(bridge.droppedPoints()[1].distance, d[4]);
    double kept = 0, all = 0;
    for (size_t i = 0; i < d.size(); ++i) {
        all += d[i] * d[i];
        if (i != 1 && i != 4) {
            kept += d[i] * d[i];
            EXPECT_LT(d[i], 0.02) << i;
        } else {
            EXPECT_GT(d[i], 0.1) << i;
        }
    }
    EXPECT_NEAR(bridge.residual(), std::sqrt(kept / 6), 1e-12);
    EXPECT_NEAR(bridge.residualOverAll(), std::sqrt(all / 8), 1e-12);
    EXPECT_EQ(bridge.keptPoints(), 6);
    EXPECT_EQ(bridge.totalPoints(), 8);

    // The file's report, in mm, follows the seven lines of the motion.
    std::istringstream in(readFile("calibration_output.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 7u + 14u);
    auto mm = [](double units) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", units * 8);
        return std::string(text);
    };
    char layout[32];
    std::snprintf(layout, sizeof layout, "%.4f", bridge.layoutErrorPerTouchError());
    // The kept points land on their own volume points; by number the
    // dropped ones are at least as far as by nearness.
    const std::vector<double> &paired = bridge.pairedPointDistances();
    ASSERT_EQ(paired.size(), 8u);
    for (size_t i = 0; i < paired.size(); ++i)
        EXPECT_GE(paired[i], d[i]) << i;
    EXPECT_NEAR(bridge.pairedResidual(), bridge.residual(), 1e-9);
    EXPECT_TRUE(bridge.worstPairedPoint().number == 2 || bridge.worstPairedPoint().number == 5);
    const std::vector<std::string> report = {
        "residualKeptMm " + mm(bridge.residual()),
        "residualAllMm " + mm(bridge.residualOverAll()),
        "pointsKept 6",
        "pointsTotal 8",
        "droppedPoint 2 " + mm(d[1]),
        "droppedPoint 5 " + mm(d[4]),
        "# volume point = R * (trackerScale * tracker point in cm + trackerOffset) + t",
        "trackerScale 1.25",
        "trackerOffset -1",
        "pairedRmsAllMm " + mm(bridge.pairedResidualOverAll()),
        "pairedRmsKeptMm " + mm(bridge.pairedResidual()),
        "pairedWorstPoint " + std::to_string(bridge.worstPairedPoint().number) + " " +
            mm(bridge.worstPairedPoint().distance),
        "worstKeptPoint " + std::to_string(bridge.worstKeptPoint().number) + " " + mm(bridge.worstKeptPoint().distance),
        std::string("layoutErrorMm ") + layout};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.end()), report);

    // With the file alone a raw tracker point reaches its volume point.
    std::istringstream numbers(readFile("calibration_output.txt"));
    double seconds, r[9], t[3];
    numbers >> seconds;
    for (double &v : r)
        numbers >> v;
    for (double &v : t)
        numbers >> v;
    const glm::dvec3 raw = (glm::dvec3(s.data[0]) + 1.0) / 1.25;
    const glm::dvec3 p = 1.25 * raw - 1.0;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(r[3 * i] * p.x + r[3 * i + 1] * p.y + r[3 * i + 2] * p.z + t[i], s.model[0][i], 0.02);
    EXPECT_NEAR(glm::length(glm::vec3(m * glm::vec4(glm::vec3(p), 1.0f)) - s.model[0]), 0.0f, 0.02f);
}

TEST(CalibrationBridge, CancelEndsTheRunWithARefusal)
{
    WorkingDirectory dir("cancelled");
    writeFile("config.txt", testConfig());
    const Scene s = smallScene();
    bridgeInterface bridge;
    bridge.cancel();
    testing::internal::CaptureStdout();
    try {
        bridge.registerPoints(8, s.model, s.data);
        ADD_FAILURE() << "calibrated";
    } catch (const lumoCalibrationError &e) {
        EXPECT_EQ(std::string(e.what()), "The calibration was cancelled");
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::filesystem::exists("calibration_output.txt"));
    // Stopped before any stage: no grid was built, no search run.
    EXPECT_EQ(out.find("Building Distance Transform"), std::string::npos) << out;
    EXPECT_FALSE(bridge.search().distanceTransform().isBuilt());
}

TEST(CalibrationBridge, NodeLimitEndsTheSearchWithTheBestMotion)
{
    WorkingDirectory dir("node_limit");
    writeFile("config.txt", std::regex_replace(std::string(testConfig()), std::regex("MSEThresh 0.001"),
                                               "MSEThresh 1e-6"));
    const Scene s = makeScene(12, { -2, 1, 0.5 }, 150, { -0.8, 0.2, 0.4 }, 12);
    struct Case {
        size_t rotation, translation, work;
    } cases[] = { { 40, 20000, lumoGlobalICP::kDefaultWorkLimit }, { 1000, 30, lumoGlobalICP::kDefaultWorkLimit },
                  { 1000, 20000, 100000 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rotation << " / " << c.translation << " / " << c.work);
        bridgeInterface bridge;
        bridge.search().setNodeLimits(c.rotation, c.translation);
        bridge.search().setWorkLimit(c.work);
        testing::internal::CaptureStdout();
        const glm::mat4 m = bridge.registerPoints(12, s.model, s.data);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("ending with the best motion so far"), std::string::npos);
        ASSERT_EQ(bridge.notices().size(), 1u);
        EXPECT_EQ(bridge.notices()[0], "The search reached its node limit and ended with the best motion found so far");
        const lumoGlobalICP::Statistics &st = bridge.search().statistics();
        EXPECT_LE(st.nodesTakenOut, c.rotation);
        EXPECT_LE(st.largestRotationQueue, c.rotation);
        EXPECT_LE(st.largestTranslationQueue, c.translation);
        // Each inner search stops at the limit; one node of work past the total.
        EXPECT_LE(st.translationNodesTakenOut * 8 * 12, c.work + 8 * 12 * 8);
        EXPECT_NEAR(glm::determinant(glm::mat3(m)), 1.0f, 1e-5f);
        EXPECT_LE(angleBetween(glm::dmat3(glm::mat3(m)), s.R), 1.5);
        EXPECT_TRUE(std::filesystem::exists("calibration_output.txt"));
    }
}

} // namespace
