/*
 * Gives the shared static state its storage and its values at program start, before any view or
 * workflow has written to it. The members are plain variables: a writer assigns them directly, and
 * a reader sees the change only when it next looks, as nothing here signals it. Of the two
 * functions, recordPoint guards a fixed array with a flag and a counter, while intToString touches
 * no shared state.
 */
#include "renderer/lumoControl.h"

#include <sstream>

glm::vec3 lumoControl::m_cursorPoint(0.0f);
unsigned short lumoControl::m_axialSliceIndex = 0;
unsigned short lumoControl::m_coronalSliceIndex = 0;
unsigned short lumoControl::m_sagittalSliceIndex = 0;
float lumoControl::m_axialSliceFraction = 0.0f;
float lumoControl::m_coronalSliceFraction = 0.0f;
float lumoControl::m_sagittalSliceFraction = 0.0f;
unsigned int lumoControl::m_sliceNumbers[3] = {0, 0, 0};
int lumoControl::m_voxelOrder = 0;
glm::vec3 lumoControl::m_registeredSlicePoint(0.0f);
int lumoControl::m_lastFocus = -1;
int lumoControl::m_lastFocus2D = -1;
bool lumoControl::m_lastPress3D = false;
bool lumoControl::m_lastPress2D = false;
bool lumoControl::m_pressed2D = false;
bool lumoControl::m_dragged2D = false;
int lumoControl::m_lastTabIndex = 0;

glm::vec3 lumoControl::m_clipMin(0.0f);
glm::vec3 lumoControl::m_clipMax(0.0f);
glm::vec3 lumoControl::m_floatingClipMin(0.0f);
glm::vec3 lumoControl::m_floatingClipMax(0.0f);
bool lumoControl::m_syncWithClipping = false;
bool lumoControl::m_planeMode = false;
bool lumoControl::m_movePlane = false;
bool lumoControl::m_rotatePlane = false;
glm::vec3 lumoControl::m_planePoint(0.0f);
glm::vec3 lumoControl::m_planeNormal(0.0f);

short lumoControl::m_last3DVolumeId = -1;
// The quaternion constructor takes w first, so (1, 0, 0, 0) is the identity and agrees with the
// identity matrices beside it.
glm::quat lumoControl::m_view3DRotation(1.0f, 0.0f, 0.0f, 0.0f);
glm::mat4 lumoControl::m_view3DRotationMatrix(1.0f);
glm::quat lumoControl::m_view3DRotation2(1.0f, 0.0f, 0.0f, 0.0f);
glm::mat4 lumoControl::m_view3DTransform(1.0f);
glm::mat4 lumoControl::m_view3DTransform2(1.0f);

short lumoControl::m_registrationFloatingVolumeId = -1;
short lumoControl::m_registrationReferenceVolumeId = -1;
bool lumoControl::m_registrationDone = false;
glm::mat4 lumoControl::m_registrationMatrix(1.0f);
glm::mat4 lumoControl::m_inverseRegistrationMatrix(1.0f);
glm::mat4 lumoControl::m_sliceRegistrationMatrix(1.0f);
glm::mat4 lumoControl::m_clipRegistrationMatrix(1.0f);
glm::mat4 lumoControl::m_volumeRegistrationMatrix(1.0f);
glm::vec3 lumoControl::m_floatingScale(0.0f);
glm::vec3 lumoControl::m_registrationReferenceLandmark(0.0f);
glm::vec3 lumoControl::m_registrationFloatingLandmark(0.0f);
bool lumoControl::m_stateRegistrationLandmarkSelection = false;

glm::vec3 lumoControl::m_measureFirstPoint(0.0f);
glm::vec3 lumoControl::m_measureLastPoint(0.0f);
std::string lumoControl::m_meshCortex;
std::string lumoControl::m_progressText;
float lumoControl::m_progressValue = 0.0f;

bool lumoControl::m_recordPoints = false;
int lumoControl::m_size_points = 0;
// Only the first m_size_points entries hold recorded pixels; the rest are zeros or leftovers.
std::array<glm::ivec2, lumoControl::kMaxRecordedPoints> lumoControl::m_points{};

std::vector<lumoAbstractRender *> lumoControl::m_renders3D;

bool lumoControl::recordPoint(int x, int y)
{
    // The sign test matters because the index is cast to size_t below, where -1 would turn into a
    // huge offset. With the counter at 1023 the last slot is filled and it becomes 1024; from then
    // on calls return false and change nothing.
    if (!m_recordPoints || m_size_points < 0 || m_size_points >= kMaxRecordedPoints)
        return false;
    m_points[static_cast<size_t>(m_size_points)] = glm::ivec2(x, y);
    ++m_size_points;
    return true;
}

std::string lumoControl::intToString(int value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}
