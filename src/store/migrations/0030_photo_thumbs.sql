-- The thumbnail of the photo, a JPEG at most 360 pixels wide, so that a grid
-- of products does not load every full photo. NULL until made: photos stored
-- before this column get theirs the first time it is asked for.
ALTER TABLE product_photo ADD COLUMN thumb BLOB;
