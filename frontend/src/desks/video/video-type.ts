/** The type of every take's file; apart from the encoder so that a page names it without loading the muxer. */
export const VIDEO_TYPE = "video/mp4";
