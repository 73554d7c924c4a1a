// Pages laid out as a file list, the work and a side panel. The side columns keep their set width
// while the window has room and give way first, down to these least widths, so that the middle
// column, which holds the work, keeps at least 340 px in the smallest window (1024 px wide).
export const WORK_COLUMN = 'min-w-[340px] flex-1';
export const LIST_COLUMN = 'min-w-[140px]';
export const SIDE_COLUMN = 'min-w-[200px]';
