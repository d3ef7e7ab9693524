/*
 * Implements the rigid mappings and the factory that picks one by name. Parameters land in angle
 * and shift fields, updateMatrices combines these with the centre and pre-alignment into a forward
 * and an inverse 3 x 4 matrix, and points pass through those matrices alone. The restricted kinds
 * differ in which fields they read, return and print; their other fields keep their values and
 * still enter the matrices. A new centre, pre-alignment or setTranslation shift reaches the
 * matrices only at the next rebuild.
 */
#include "registration/Transform.h"

#include "registration/RegistrationParameters.h"

#include <cmath>
#include <iomanip>
#include <iostream>

namespace {

const double kPi = 3.141592653589793;

// R = Rz(thetaz) Rx(thetax) Ry(thetay), angles in radians, row-major 3 x 3.
void rotationMatrix(double ax, double ay, double az, double R[9])
{
    // setMatrix relies on this layout to recover the angles: R[7] is sin(ax) alone, -R[6] / R[8]
    // is tan(ay) and -R[1] / R[4] is tan(az).
    const double cX = std::cos(ax), sX = std::sin(ax);
    const double cY = std::cos(ay), sY = std::sin(ay);
    const double cZ = std::cos(az), sZ = std::sin(az);
    R[0] = cY * cZ - sX * sY * sZ;
    R[1] = -cX * sZ;
    R[2] = sX * cY * sZ + sY * cZ;
    R[3] = sX * sY * cZ + cY * sZ;
    R[4] = cX * cZ;
    R[5] = sY * sZ - sX * cY * cZ;
    R[6] = -cX * sY;
    R[7] = sX;
    R[8] = cX * cY;
}

void printPreAlign(const char *label, const double m[12])
{
    std::cout << label << " = [\n";
    for (int r = 0; r < 3; ++r)
        std::cout << m[4 * r] << ' ' << m[4 * r + 1] << ' ' << m[4 * r + 2] << ' ' << m[4 * r + 3]
                  << '\n';
    std::cout << "]\n";
}

// Writes the first count entries of p into the given fields.
void takeValues(const std::vector<double> &p, std::initializer_list<double *> fields)
{
    // A short vector leaves the later fields as they were and surplus entries are ignored: {5, 7}
    // for dx, dy, thetaz sets only dx and dy.
    std::size_t i = 0;
    for (double *f : fields) {
        if (i >= p.size())
            break;
        *f = p[i++];
    }
}

} // namespace

Transform *createTransform(const std::string &name)
{
    if (name == "Rigid")
        return new RigidTransform();
    if (name == "AxialPlaneRigid")
        return new AxialPlaneRigidTransform();
    if (name == "TranslationAndAxialRotation")
        return new TranslationAndAxialRotationTransform();
    if (name == "SagittalPlane")
        return new SagittalPlaneTransform();
    if (name == "Translation")
        return new TranslationTransform();
    return new RigidTransform();
}

void RigidTransform::updateMatrices()
{
    double R[9];
    rotationMatrix(thetax * kPi / 180.0, thetay * kPi / 180.0, thetaz * kPi / 180.0, R);
    const double c[3] = {cx, cy, cz};
    const double t[3] = {dx, dy, dz};
    for (int r = 0; r < 3; ++r) {
        double last = 0.0;
        for (int col = 0; col < 3; ++col) {
            // v is one entry of R P; rows of R are 3 apart, those of m_preAlign 4.
            double v = 0.0;
            for (int k = 0; k < 3; ++k)
                v += R[3 * r + k] * m_preAlign[4 * k + col];
            m_forward[4 * r + col] = v;
            last += R[3 * r + col] * (m_preAlign[4 * col + 3] - c[col]);
        }
        // last holds R (p - c) for this row. With R the identity, p = 0, c = 10 and t = 3 on one
        // axis, the shift is -10 + 10 + 3 = 3.
        m_forward[4 * r + 3] = last + c[r] + t[r];
    }
    // Inverts by transposing: for x -> M x + s the inverse is M^T x - M^T s. This holds only while
    // the 3 x 3 part of the pre-alignment is a rotation, without scale or shear.
    for (int r = 0; r < 3; ++r) {
        double last = 0.0;
        for (int col = 0; col < 3; ++col) {
            m_inverse[4 * r + col] = m_forward[4 * col + r];
            last -= m_forward[4 * col + r] * m_forward[4 * col + 3];
        }
        m_inverse[4 * r + 3] = last;
    }
}

void RigidTransform::inverseTransformPoint(double x, double y, double z, double &X, double &Y,
                                           double &Z) const
{
    const double *f = m_inverse;
    X = f[0] * x + f[1] * y + f[2] * z + f[3];
    Y = f[4] * x + f[5] * y + f[6] * z + f[7];
    Z = f[8] * x + f[9] * y + f[10] * z + f[11];
}

// The first three entries match AxialPlaneRigid and the first four TranslationAndAxialRotation, so
// a vector from either fills the same fields here.
void RigidTransform::setParameters(const std::vector<double> &p)
{
    takeValues(p, {&dx, &dy, &thetaz, &dz, &thetax, &thetay});
    updateMatrices();
}

void RigidTransform::getParameters(std::vector<double> &p) const
{
    p = {dx, dy, thetaz, dz, thetax, thetay};
}

void RigidTransform::getMatrix(std::vector<double> &m) const
{
    // The result includes the pre-alignment. The added last row makes it 16 entries, the length
    // setMatrix asks for.
    m.assign(m_forward, m_forward + 12);
    m.insert(m.end(), {0.0, 0.0, 0.0, 1.0});
}

void RigidTransform::getPreAlignParameters(std::vector<double> &m) const
{
    m.assign(m_preAlign, m_preAlign + 12);
    m.insert(m.end(), {0.0, 0.0, 0.0, 1.0});
    printPreAlign("getPreAlignParameters", m_preAlign);
}

void RigidTransform::setPreAlignParameters(const std::vector<double> &m)
{
    // Twelve entries are enough, so a 3 x 4 or a 4 x 4 row-major matrix fits; a shorter vector
    // changes nothing.
    if (m.size() < 12)
        return;
    for (int i = 0; i < 12; ++i)
        m_preAlign[i] = m[i];
    // m_forward and m_inverse still hold the old pre-alignment at this point; a later
    // setParameters brings the new one in.
    printPreAlign("setPreAlignParameters", m_preAlign);
}

void RigidTransform::setMatrix(const std::vector<double> &m)
{
    if (static_cast<std::int32_t>(m.size()) < m_numberOfMatrixEntries)
        return;
    // Reads the angles back from the 4-column layout, where m[9] is R[7]. cos(ax) cancels in both
    // quotients, and each arctangent lies between -90 and 90 degrees.
    const double ax = std::asin(m[9]);
    const double ay = std::atan(-m[8] / m[10]);
    const double az = std::atan(-m[1] / m[5]);
    double R[9];
    rotationMatrix(ax, ay, az, R);
    const double c[3] = {cx, cy, cz};
    double t[3];
    // Solves shift = t + c - R c for t, a form without a pre-alignment term. If R is the identity,
    // the centre cancels and t is the shift itself.
    for (int r = 0; r < 3; ++r)
        t[r] = m[4 * r + 3] - c[r] + R[3 * r] * c[0] + R[3 * r + 1] * c[1] + R[3 * r + 2] * c[2];
    dx = t[0];
    dy = t[1];
    dz = t[2];
    thetax = ax * 57.29577951308232;
    thetay = ay * 57.29577951308232;
    thetaz = az * 57.29577951308232;
    updateMatrices();
}

// Copies all six fields whatever the two kinds are, so a Rigid can continue from a restricted
// transform. Centre and pre-alignment stay this object's own; a null pointer or a transform that
// is not rigid is ignored.
void RigidTransform::copyParameters(const Transform *other)
{
    const RigidTransform *rigid = dynamic_cast<const RigidTransform *>(other);
    if (!rigid)
        return;
    thetax = rigid->thetax;
    thetay = rigid->thetay;
    thetaz = rigid->thetaz;
    dx = rigid->dx;
    dy = rigid->dy;
    dz = rigid->dz;
    updateMatrices();
}

void RigidTransform::setTranslation(double x, double y, double z)
{
    dx = x;
    dy = y;
    dz = z;
}

// The restricted kinds inherit this, so the text is always read in the six-parameter order: a
// fourth number sets dz even on an AxialPlaneRigid, whose setParameters never touches it.
void RigidTransform::setInitialParameters(const RegistrationParameters &parameters)
{
    std::vector<double> values;
    stringToVector(parameters.getInitialParameters(), values);
    takeValues(values, {&dx, &dy, &thetaz, &dz, &thetax, &thetay});
    updateMatrices();
}

std::ostream &RigidTransform::printCenter(std::ostream &os) const
{
    return os << "cx = " << cx << "; cy = " << cy << "; cz = " << cz << ";\n";
}

std::ostream &RigidTransform::print(std::ostream &os) const
{
    // These settings stay on the stream after the call; the restricted kinds print with whatever
    // format they find.
    os << std::fixed << std::setprecision(6);
    printCenter(os);
    os << "dx = " << dx << "; dy = " << dy << "; dz = " << dz << ";\n";
    return os << "thetax = " << thetax << "; thetay = " << thetay << "; thetaz = " << thetaz
              << ";\n";
}

void AxialPlaneRigidTransform::setParameters(const std::vector<double> &p)
{
    takeValues(p, {&dx, &dy, &thetaz});
    updateMatrices();
}

void AxialPlaneRigidTransform::getParameters(std::vector<double> &p) const { p = {dx, dy, thetaz}; }

std::ostream &AxialPlaneRigidTransform::print(std::ostream &os) const
{
    printCenter(os);
    return os << "dx = " << dx << "; dy = " << dy << "; thetaz = " << thetaz << ";\n";
}

void SagittalPlaneTransform::setParameters(const std::vector<double> &p)
{
    // Not a prefix of the Rigid order: the second entry is thetaz here, not dy.
    takeValues(p, {&dx, &thetaz, &thetax, &thetay});
    updateMatrices();
}

void SagittalPlaneTransform::getParameters(std::vector<double> &p) const
{
    p = {dx, thetaz, thetax, thetay};
}

std::ostream &SagittalPlaneTransform::print(std::ostream &os) const
{
    printCenter(os);
    // The printed order differs from the parameter order, in which thetaz comes second.
    return os << "dx = " << dx << "; thetax = " << thetax << "; thetay = " << thetay
              << "; thetaz = " << thetaz << ";\n";
}

void TranslationAndAxialRotationTransform::setParameters(const std::vector<double> &p)
{
    takeValues(p, {&dx, &dy, &thetaz, &dz});
    updateMatrices();
}

void TranslationAndAxialRotationTransform::getParameters(std::vector<double> &p) const
{
    p = {dx, dy, thetaz, dz};
}

std::ostream &TranslationAndAxialRotationTransform::print(std::ostream &os) const
{
    printCenter(os);
    return os << "dx = " << dx << "; dy = " << dy << "; dz = " << dz << "; thetaz = " << thetaz
              << ";\n";
}

void TranslationTransform::setParameters(const std::vector<double> &p)
{
    // The third entry is dz, where the Rigid order has thetaz.
    takeValues(p, {&dx, &dy, &dz});
    updateMatrices();
}

void TranslationTransform::getParameters(std::vector<double> &p) const { p = {dx, dy, dz}; }

std::ostream &TranslationTransform::print(std::ostream &os) const
{
    printCenter(os);
    return os << "dx = " << dx << "; dy = " << dy << "; dz = " << dz << ";\n";
}
