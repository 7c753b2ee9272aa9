// The desks' stage core: one viewport per view on three.js, the skies and lights, controls, picking,
// pictures, model loading, the kit and its mannequins, motion maths and undoable edits.

export { StageView } from "./StageView";
export { Viewport, FIRST_FRAME_MARK, WITH_CONTENT, type ImageOptions, type ViewportOptions } from "./viewport";
export { DEFAULT_ENVIRONMENT, SKIES, SKY_LOOKS, sunDirection, type Environment, type Sky } from "./sky";
export { Lighting } from "./lighting";
export { FlyControls } from "./fly";
export { Gizmo, type GizmoHandlers, type GizmoMode, type Snap } from "./gizmo";
export { History, ValueEdit, bindUndoKeys, type Edit } from "./history";
export { NO_PICK, ownerOf, pickAt, type Pick } from "./picking";
export { disposeObject } from "./dispose";
export { copyModel, forgetModel, loadModel, loadModelBytes, modelKindOf, parseModel, UnreadableModel, type LoadedModel, type ModelKind } from "./loaders";
export { kitModel, kitUrl, loadKitManifest, loadKitModel, tintMaterials } from "./kit";
export * from "./kit-manifest";
export { CLIP_SOURCE, Character, characterFromModel, loadMannequin, mannequinClipsFor } from "./character";
export * from "./rig/bone-names";
export * from "./rig/pose-presets";
export { MOUNT_POINTS, REFERENCE_HIPS_HEIGHT, Rig, RigError, roundQuat, type Lift, type MountPoint, type Quat, type SemanticPose } from "./rig/rig";
export { LIMB_ENDS, isLimbEnd, limbChain, reachWith, type LimbEnd } from "./rig/ik";
export { retargetClip } from "./rig/retarget";
export { JointHandles } from "./rig/joint-handles";
export { CameraPathPlayer, ConstantSpeedPath, sampleNumber, sampleTrack, sampleVec3, sortedKeys, type Key, type Vec3 } from "./motion";
export { DEFAULT_FOV, applyView, focalLengthOf, fovOfFocalLength, framing, viewOfCamera, type View } from "./view";
export { useHistory } from "./useHistory";
export { useDocument, type EditedDocument } from "./useDocument";
export { Loads } from "./loads";
export { CameraMarker, pathLine } from "./helpers";
export { anchorAfter, bezierCurve, bezierHandles, bezierPath, handleOf, moveAnchorPart, type AnchorPart, type BezierAnchor, type HandleRef } from "./bezier";
export { PLAIN_LOOK, SURFACES, isPlainLook, type ColourGrade, type Look, type Surface } from "./looks";
export { SPLAT_EXTENSIONS, SplatLayer, UnreadableSplat, isSplatFile, splatKindOf } from "./splats";
export { THUMBNAIL_SIZE, thumbnailOf } from "./thumbnail";
export { panoramaSpot } from "./panorama";
export {
  FIGURE_HALF,
  FLOOR_GAP,
  floorAtViewCentre,
  footprintOf,
  inView,
  isSurface,
  placeInView,
  placeOnFloor,
  placeViewpoint,
  restsOnSurfaces,
  settleOnSurfaces,
  standingSpot,
  surfaceUnder,
  type Footprint,
  type StandingThing,
} from "./placement";
