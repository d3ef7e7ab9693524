#ifndef LUMO_CONTROL_H
#define LUMO_CONTROL_H

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <array>
#include <string>
#include <vector>

class lumoAbstractRender;

// Process-wide state shared by the views and the workflows (GUI thread only).
// [-1,1] space is the volume's normalised cube, [0,1] its texture space.
class lumoControl
{
public:
    lumoControl() {}
    ~lumoControl() {}

    // Cursor, slices and focus.
    static glm::vec3 m_cursorPoint;
    static unsigned short m_axialSliceIndex;
    static unsigned short m_coronalSliceIndex;
    static unsigned short m_sagittalSliceIndex;
    static float m_axialSliceFraction;
    static float m_coronalSliceFraction;
    static float m_sagittalSliceFraction;
    static unsigned int m_sliceNumbers[3];
    static int m_voxelOrder;
    static glm::vec3 m_registeredSlicePoint;
    static int m_lastFocus;
    static int m_lastFocus2D;
    static bool m_lastPress3D;
    static bool m_lastPress2D;
    static bool m_pressed2D;
    static bool m_dragged2D;
    static int m_lastTabIndex;

    // Clipping and plane tools.
    static glm::vec3 m_clipMin;
    static glm::vec3 m_clipMax;
    static glm::vec3 m_floatingClipMin;
    static glm::vec3 m_floatingClipMax;
    static bool m_syncWithClipping;
    static bool m_planeMode;
    static bool m_movePlane;
    static bool m_rotatePlane;
    static glm::vec3 m_planePoint;
    static glm::vec3 m_planeNormal;

    // Pose of the 3D view that published last.
    static short m_last3DVolumeId;
    static glm::quat m_view3DRotation;
    static glm::mat4 m_view3DRotationMatrix;
    static glm::quat m_view3DRotation2;
    static glm::mat4 m_view3DTransform;
    static glm::mat4 m_view3DTransform2;

    // Registration.
    static short m_registrationFloatingVolumeId;
    static short m_registrationReferenceVolumeId;
    static bool m_registrationDone;
    static glm::mat4 m_registrationMatrix;
    static glm::mat4 m_inverseRegistrationMatrix;
    static glm::mat4 m_sliceRegistrationMatrix;
    static glm::mat4 m_clipRegistrationMatrix;
    static glm::mat4 m_volumeRegistrationMatrix;
    static glm::vec3 m_floatingScale;
    static glm::vec3 m_registrationReferenceLandmark;
    static glm::vec3 m_registrationFloatingLandmark;
    static bool m_stateRegistrationLandmarkSelection;

    // Other shared values.
    static glm::vec3 m_measureFirstPoint;
    static glm::vec3 m_measureLastPoint;
    static std::string m_meshCortex;
    static std::string m_progressText;
    static float m_progressValue;

    // Point recorder of the 3D view's point-drawing mode (never enabled).
    static constexpr int kMaxRecordedPoints = 1024;
    static bool m_recordPoints;
    static int m_size_points;
    static std::array<glm::ivec2, kMaxRecordedPoints> m_points;
    // Appends a pixel while recording is on and the array has room.
    static bool recordPoint(int x, int y);

    static std::vector<lumoAbstractRender *> m_renders3D;

    static float ndcToTexCoord(float v) { return (v + 1.0f) * 0.5f; }
    static glm::vec3 ndcToTexCoord(const glm::vec3 &v) { return (v + 1.0f) * 0.5f; }
    static float texCoordToNdc(float t) { return t + t - 1.0f; }
    static glm::vec3 texCoordToNdc(const glm::vec3 &t) { return t + t - 1.0f; }
    static std::string intToString(int value);
};

// [-1,1] to [0,1] per component.
inline glm::vec3 ndcToTexCoordVec3(const glm::vec3 &v) { return lumoControl::ndcToTexCoord(v); }

#endif // LUMO_CONTROL_H
