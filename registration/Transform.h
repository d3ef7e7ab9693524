/*
 * Defines the interface through which a registration moves points between the floating and
 * reference images, and the rigid family behind it. Transform holds the centre, the pre-alignment
 * and the parameter count; RigidTransform adds six motion fields and two cached matrices, and its
 * subclasses expose a subset of those fields. Set the centre and pre-alignment first, then the
 * parameters, since setting parameters rebuilds the matrices and mapping a point only reads them.
 */
#ifndef LUMO_REGISTRATION_TRANSFORM_H
#define LUMO_REGISTRATION_TRANSFORM_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class RegistrationParameters;

// Maps floating-image points (mm along the grid axes) into reference space:
// x -> R (P x + p - c) + c + t with P, p the pre-alignment, c the centre.
class Transform
{
public:
    // Virtual because createTransform hands out base pointers, through which the caller deletes.
    virtual ~Transform() {}
    virtual void inverseTransformPoint(double x, double y, double z, double &X, double &Y,
                                       double &Z) const = 0;
    virtual void transformPoint(double x, double y, double z, double &X, double &Y,
                                double &Z) const = 0;
    virtual void setParameters(const std::vector<double> &p) = 0;
    // The matrix defaults suit a transform without one: the getters empty m and the setters ignore
    // it.
    virtual void getMatrix(std::vector<double> &m) const { m.clear(); }
    virtual void getPreAlignParameters(std::vector<double> &m) const { m.clear(); }
    virtual void setMatrix(const std::vector<double> &m) {}
    virtual void setPreAlignParameters(const std::vector<double> &m) {}
    virtual void getParameters(std::vector<double> &p) const = 0;
    virtual void copyParameters(const Transform *other) = 0;
    virtual std::ostream &print(std::ostream &os) const = 0;
    virtual void setTranslation(double x, double y, double z) = 0;
    virtual void setInitialParameters(const RegistrationParameters &parameters) = 0;

    // Overrides of the other overload hide this one, so each derived class brings it back with a
    // using-declaration.
    std::vector<double> getParameters() const
    {
        std::vector<double> p;
        getParameters(p);
        return p;
    }
    // Only stores the centre; the matrices keep the old one until they are rebuilt. With a
    // rotation set, moving the centre changes the mapping.
    void setCenter(double x, double y, double z)
    {
        cx = x;
        cy = y;
        cz = z;
    }
    std::int32_t getNumberOfParameters() const { return m_numberOfParameters; }

protected:
    // Each kind passes its own count, which must equal the length of the vector its getParameters
    // returns.
    explicit Transform(std::int32_t parameters) : m_numberOfParameters(parameters) {}

    std::int32_t m_numberOfParameters;
    // The shortest vector RigidTransform::setMatrix accepts; a shorter one is ignored.
    std::int32_t m_numberOfMatrixEntries = 16;
    double cx = 0.0, cy = 0.0, cz = 0.0;
    // Row-major 3 x 4: entries 3, 7 and 11 are the shift p, the rest the matrix P. Starts as the
    // identity.
    double m_preAlign[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
};

// Six parameters: dx, dy, thetaz, dz, thetax, thetay (mm, degrees).
class RigidTransform : public Transform
{
public:
    RigidTransform() : RigidTransform(6) {}

    void inverseTransformPoint(double x, double y, double z, double &X, double &Y,
                               double &Z) const override;
    void transformPoint(double x, double y, double z, double &X, double &Y,
                        double &Z) const override
    {
        // Centre and pre-alignment are already folded into m_forward, so nine products map a
        // point.
        const double *f = m_forward;
        X = f[0] * x + f[1] * y + f[2] * z + f[3];
        Y = f[4] * x + f[5] * y + f[6] * z + f[7];
        Z = f[8] * x + f[9] * y + f[10] * z + f[11];
    }
    void setParameters(const std::vector<double> &p) override;
    void getMatrix(std::vector<double> &m) const override;
    void getPreAlignParameters(std::vector<double> &m) const override;
    void setMatrix(const std::vector<double> &m) override;
    void setPreAlignParameters(const std::vector<double> &m) override;
    void getParameters(std::vector<double> &p) const override;
    void copyParameters(const Transform *other) override;
    std::ostream &print(std::ostream &os) const override;
    void setTranslation(double x, double y, double z) override;
    void setInitialParameters(const RegistrationParameters &parameters) override;
    using Transform::getParameters;

protected:
    // Lets a restricted kind give its own count while keeping all six fields.
    explicit RigidTransform(std::int32_t parameters) : Transform(parameters) {}
    // Must follow each change of the fields below, or points are still mapped by the old motion.
    void updateMatrices();
    std::ostream &printCenter(std::ostream &os) const;

    // Degrees; updateMatrices converts them to radians.
    double thetax = 0.0, thetay = 0.0, thetaz = 0.0;
    double dx = 0.0, dy = 0.0, dz = 0.0;
    // Both start as the identity, which agrees with zero motion and the default pre-alignment, so
    // a new transform can map points at once.
    double m_forward[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    double m_inverse[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
};

// dx, dy, thetaz
class AxialPlaneRigidTransform : public RigidTransform
{
public:
    AxialPlaneRigidTransform() : RigidTransform(3) {}
    void setParameters(const std::vector<double> &p) override;
    void getParameters(std::vector<double> &p) const override;
    std::ostream &print(std::ostream &os) const override;
    using Transform::getParameters;
};

// dx, thetaz, thetax, thetay
class SagittalPlaneTransform : public RigidTransform
{
public:
    // Four entries, as in TranslationAndAxialRotation, but with other meanings: the count alone
    // does not tell which fields a vector holds.
    SagittalPlaneTransform() : RigidTransform(4) {}
    void setParameters(const std::vector<double> &p) override;
    void getParameters(std::vector<double> &p) const override;
    std::ostream &print(std::ostream &os) const override;
    using Transform::getParameters;
};

// dx, dy, thetaz, dz
class TranslationAndAxialRotationTransform : public RigidTransform
{
public:
    TranslationAndAxialRotationTransform() : RigidTransform(4) {}
    void setParameters(const std::vector<double> &p) override;
    void getParameters(std::vector<double> &p) const override;
    std::ostream &print(std::ostream &os) const override;
    using Transform::getParameters;
};

// dx, dy, dz
class TranslationTransform : public RigidTransform
{
public:
    // Angles are not among the parameters, yet any set through setMatrix, copyParameters or
    // setInitialParameters still rotate the points.
    TranslationTransform() : RigidTransform(3) {}
    void setParameters(const std::vector<double> &p) override;
    void getParameters(std::vector<double> &p) const override;
    std::ostream &print(std::ostream &os) const override;
    using Transform::getParameters;
};

// "Rigid", "AxialPlaneRigid", "TranslationAndAxialRotation", "SagittalPlane",
// "Translation"; any other name gives a RigidTransform. Owned by the caller.
Transform *createTransform(const std::string &name);

#endif // LUMO_REGISTRATION_TRANSFORM_H
