#ifndef LUMO_TESTS_ICP_SUPPORT_H
#define LUMO_TESTS_ICP_SUPPORT_H

// Synthetic calibration data: points on the dome of a head-sized half
// ellipsoid (normalised volume space), the same points seen by a tracker
// after a known rigid motion, with noise and outliers.

#include "icp/bridgeInterface.h"
#include "icp/lumoDenseMatrix.h"

#include <QList>
#include <glm/glm.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace icptest {

const double kPi = 3.14159265358979323846;

// Rotation by angle (radians) about axis.
inline glm::dmat3 rotation(glm::dvec3 axis, double angle)
{
    axis = glm::normalize(axis);
    const double c = std::cos(angle), s = std::sin(angle), u = 1 - c;
    glm::dmat3 r;
    r[0] = glm::dvec3(c + axis.x * axis.x * u, axis.y * axis.x * u + axis.z * s, axis.z * axis.x * u - axis.y * s);
    r[1] = glm::dvec3(axis.x * axis.y * u - axis.z * s, c + axis.y * axis.y * u, axis.z * axis.y * u + axis.x * s);
    r[2] = glm::dvec3(axis.x * axis.z * u + axis.y * s, axis.y * axis.z * u - axis.x * s, c + axis.z * axis.z * u);
    return r;
}

// Angle (degrees) of the rotation between a and b.
inline double angleBetween(const glm::dmat3 &a, const glm::dmat3 &b)
{
    const glm::dmat3 d = a * glm::transpose(b);
    const double c = std::clamp((d[0][0] + d[1][1] + d[2][2] - 1) / 2, -1.0, 1.0);
    return std::acos(c) * 180 / kPi;
}

struct Scene {
    QList<glm::vec3> model, data;
    glm::dmat3 R;  // model ~ R * data + t
    glm::dvec3 t;
};

inline Scene makeScene(int n, glm::dvec3 axis, double degrees, glm::dvec3 t, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(0, 1);
    std::normal_distribution<double> noise(0, 0.003);
    Scene s;
    s.R = rotation(axis, degrees * kPi / 180);
    s.t = t;
    const glm::dvec3 semi(0.7, 0.85, 0.75);
    for (int i = 0; i < n; ++i) {
        // Directions over the upper half, spread evenly in height and angle.
        const double h = 0.08 + 0.9 * (i + uniform(rng)) / n;
        const double phi = 2 * kPi * uniform(rng);
        const double r = std::sqrt(1 - h * h);
        const glm::dvec3 m = semi * glm::dvec3(r * std::cos(phi), r * std::sin(phi), h);
        glm::dvec3 d = glm::transpose(s.R) * (m - t);
        d += glm::dvec3(noise(rng), noise(rng), noise(rng));
        s.model.append(glm::vec3(m));
        s.data.append(glm::vec3(d));
    }
    // Two outliers, moved 0.3 to 0.5 away.
    for (int k = 0; k < 2; ++k) {
        glm::dvec3 dir(uniform(rng) - 0.5, uniform(rng) - 0.5, uniform(rng) - 0.5);
        dir = glm::normalize(dir) * (0.3 + 0.2 * uniform(rng));
        s.data[k * 3 + 1] += glm::vec3(dir);
    }
    return s;
}

inline const char *testConfig()
{
    return "MSEThresh 0.001\n"
           "rotMinX -3.1415927\nrotMinY -3.1415927\nrotMinZ -3.1415927\nrotWidth 6.2831853\n"
           "transMinX -2\ntransMinY -2\ntransMinZ -2\ntransWidth 4\n"
           "trimFraction 0.15\ndistTransSize 100\ndistTransExpandFactor 2.0\n";
}

inline void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs each test in its own empty working directory under LUMO_TEST_TMP.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string &name)
    {
        const char *base = std::getenv("LUMO_TEST_TMP");
        m_dir = std::filesystem::path(base ? base : "tmp_icp") / name;
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_dir);
    }
    ~WorkingDirectory() { std::filesystem::current_path(m_previous); }
    const std::filesystem::path &path() const { return m_dir; }

private:
    std::filesystem::path m_dir, m_previous;
};

} // namespace icptest

#endif // LUMO_TESTS_ICP_SUPPORT_H
