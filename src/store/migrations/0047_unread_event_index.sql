-- Events are read in the order of their sequence alone, never by the entity they are about: the
-- index of them by entity was one more page every change wrote to the log, and served no read.
DROP INDEX event_entity;
